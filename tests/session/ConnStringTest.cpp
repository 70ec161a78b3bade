#include "uOrvConnString.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using K = TConnKey;
using TItems = std::vector<std::pair<std::string, std::string>>;

TItems Items(const std::string& Text, TConnKind Kind)
{
    TItems out;
    ForEachConnItem(Text, Kind, [&](TConnKey k, const std::string& v) { out.emplace_back(ConnKeyName(k), v); });
    return out;
}

const TConnKind AllKinds[] = {TConnKind::Tn3270E, TConnKind::Tn5250, TConnKind::Tn3812, TConnKind::Tn3287};

} // namespace

TEST(ConnString, ItemsReadByEverySession)
{
    struct TCase {
        const char* Text;
        const char* Host;
        TItems Want;
    };
    const TCase cases[] = {
        {"myhost", "myhost", {}},
        {"myhost;port=2323;Dbg=1", "myhost", {{"PORT", "2323"}, {"DBG", "1"}}},
        {"myhost;PORT=abc", "myhost", {{"PORT", "abc"}}},
        {"myhost;PORT=23;PORT=992", "myhost", {{"PORT", "23"}, {"PORT", "992"}}},
        {"myhost;DEV= LU01 ;TBL= x.ini ", "myhost", {{"DEV", "LU01"}, {"TBL", " x.ini "}}},
        {"myhost;CP= 273;TRM= IBM-3278-2", "myhost", {{"CP", " 273"}, {"TRM", " IBM-3278-2"}}},
        {"myhost;PORT=1;FOO=2;DEV=x", "myhost", {{"PORT", "1"}, {"DEV", "x"}}},
        {"myhost;PORT;PORTX=5;GWPORT= 7 ;GWIP= 10.0.0.1 ", "myhost", {{"GWPORT", " 7 "}, {"GWIP", "10.0.0.1"}}},
        {"PORT=5;DEV=a", "PORT=5", {{"PORT", "5"}, {"DEV", "a"}}},
        {"h;DEV=;", "h", {{"DEV", ""}}},
        {"", "", {}},
        {"h;gwusr= u ;GwPwd= p ", "h", {{"GWUSR", "u"}, {"GWPWD", "p"}}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ConnStringHost(c.Text), c.Host) << c.Text;
        for (TConnKind kind : AllKinds)
            EXPECT_EQ(Items(c.Text, kind), c.Want) << c.Text << " kind " << static_cast<int>(kind);
    }
}

TEST(ConnString, EachSessionHonoursOnlyItsKeys)
{
    const std::string text = "h;EXT=n;GWE=1;SSL= 1 ;USR= bob ;PWD= pw ;MSGQNAME=Q;MSGQLIB=L;WSCSTLIB=W;MFRTYPMDL=M;PPRSRC1=P;ENVELOPE=E;KA=Y";
    const std::map<TConnKind, TItems> want = {
        {TConnKind::Tn3270E, {{"EXT", "n"}, {"GWE", "1"}, {"SSL", "1"}}},
        {TConnKind::Tn5250, {{"SSL", "1"}, {"USR", "bob"}, {"PWD", "pw"}}},
        {TConnKind::Tn3812,
         {{"MSGQNAME", "Q"}, {"MSGQLIB", "L"}, {"WSCSTLIB", "W"}, {"MFRTYPMDL", "M"}, {"PPRSRC1", "P"}, {"ENVELOPE", "E"}}},
        {TConnKind::Tn3287, {{"EXT", "n"}}},
    };
    for (const auto& [kind, items] : want)
        EXPECT_EQ(Items(text, kind), items) << static_cast<int>(kind);
    EXPECT_EQ(Items(text, TConnKind::Dialog).back(), (std::pair<std::string, std::string>("KA", "Y")));
}

TEST(ConnString, DefaultsOfEachSession)
{
    const TConnDefaults& d3270 = ConnDefaults(TConnKind::Tn3270E);
    EXPECT_EQ(d3270.Port, 23);
    EXPECT_EQ(d3270.TermTypeIndex, 0);
    EXPECT_EQ(d3270.Extended, true);
    EXPECT_EQ(d3270.CodePage, "United States [CP037/2]");
    EXPECT_FALSE(d3270.ClearGatewayAddressAndPort);
    const TConnDefaults& d5250 = ConnDefaults(TConnKind::Tn5250);
    EXPECT_EQ(d5250.TermTypeIndex, 1);
    EXPECT_FALSE(d5250.Extended.has_value());
    EXPECT_TRUE(d5250.ClearUserAndPassword);
    EXPECT_TRUE(d5250.ClearGatewayAddressAndPort);
    for (TConnKind k : {TConnKind::Tn3812, TConnKind::Tn3287}) {
        const TConnDefaults& d = ConnDefaults(k);
        EXPECT_EQ(d.Port, 23);
        EXPECT_TRUE(d.ClearDeviceName);
        EXPECT_EQ(d.TermTypeIndex, -1);
        EXPECT_FALSE(d.Extended.has_value());
        EXPECT_EQ(d.CodePage, "United States [CP037/2]");
    }
}

TEST(ConnString, NumbersAndFlags)
{
    struct TCase {
        const char* Value;
        int Want;
    };
    const TCase numbers[] = {{"2323", 2323}, {"abc", 23}, {"", 23},   {" 12", 12},          {"12 ", 23},
                             {"-5", -5},     {"+7", 7},   {"0x1F", 23}, {"99999999999", 23}, {"1e3", 23}};
    for (const TCase& c : numbers)
        EXPECT_EQ(ConnIntValue(c.Value, 23), c.Want) << '"' << c.Value << '"';
    EXPECT_TRUE(ConnYes("y"));
    EXPECT_TRUE(ConnYes("Y"));
    EXPECT_FALSE(ConnYes("YES"));
    EXPECT_FALSE(ConnYes(""));
}

TEST(ConnString, SecretsAreMaskedForLogs)
{
    EXPECT_EQ(MaskConnString("h;USR=bob;PWD=secret;GWPWD=x;gwusr=y;DEV=LU;PORT=23"),
              "h;USR=****;PWD=****;GWPWD=****;gwusr=****;DEV=LU;PORT=23");
    EXPECT_EQ(MaskConnString("PWD=first;DEV=a"), "PWD=****;DEV=a");
    EXPECT_EQ(MaskConnString("plain"), "plain");
}

TEST(ConnString, DialogValuesBuildAStringThatWritesOnlyWhatDiffersFromTheDefaults)
{
    TConnParams p;
    p.SessionKind = "TN3270";
    p.Address = "h";
    p.TermType = "IBM-3278-2";
    EXPECT_EQ(BuildConnParam(p), "h;KA=N;EXT=Y;CP=United States [CP037/2]");

    TConnParams q;
    q.SessionKind = "TN3812";
    q.Web = true;
    q.WebUrl = "https://gw.example/orv";
    q.Address = "as400";
    q.Port = "992";
    q.TermType = "IBM-3812-1";
    q.DeviceName = "PRT01";
    q.KeepAlive = true;
    q.Debug = true;
    q.Extended = false;
    q.User = "bob";
    q.Password = "pw";
    q.Ssl = true;
    q.MsgQName = "QSYSOPR";
    q.MsgQLib = "QSYS";
    q.WscstLib = " ";
    q.MfrTypMdl = "*HP4";
    q.PaperSource = "1";
    q.Envelope = "2";
    q.CodePage = "Germany [CP273]";
    q.TableFile = "my.ini";
    EXPECT_EQ(BuildConnParam(q),
              "https://gw.example/orv?CONNSTRING=as400&ConnType=TN3812&ConnParam=;PORT=992;DEV=PRT01;KA=Y;DBG=9;EXT=N;"
              "USR=bob;PWD=pw;SSL=1;MSGQNAME=QSYSOPR;MSGQLIB=QSYS;MFRTYPMDL=*HP4;PPRSRC1=1;ENVELOPE=2;CP=Germany [CP273];TBL=my.ini");

    TConnParams r;
    r.SessionKind = "TN5250";
    r.Address = "as400";
    r.TermType = "IBM-3477-FC";
    r.MsgQName = "ignored for a display";
    EXPECT_EQ(BuildConnParam(r), "as400;TRM=IBM-3477-FC;KA=N;EXT=Y;CP=United States [CP037/2]");
}

TEST(ConnString, DialogRefusesBadValues)
{
    struct TCase {
        void (*Spoil)(TConnParams&);
        TConnField Field;
    };
    const TCase cases[] = {
        {[](TConnParams& p) { p.Address = "  "; }, TConnField::Address},
        {[](TConnParams& p) { p.Port = ""; }, TConnField::Port},
        {[](TConnParams& p) { p.Port = " 23"; }, TConnField::Port},
        {[](TConnParams& p) { p.Port = "-1"; }, TConnField::Port},
        {[](TConnParams& p) { p.Address = "h;PORT=99"; }, TConnField::Address},
        {[](TConnParams& p) { p.DeviceName = "LU1;GWIP=evil"; }, TConnField::DeviceName},
        {[](TConnParams& p) { p.Password = "a;b"; }, TConnField::Password},
        {[](TConnParams& p) { p.User = "u;SSL=0"; }, TConnField::User},
        {[](TConnParams& p) { p.TableFile = "t;x"; }, TConnField::TableFile},
    };
    for (const TCase& c : cases) {
        TConnParams p;
        p.Address = "h";
        c.Spoil(p);
        try {
            BuildConnParam(p);
            ADD_FAILURE() << "accepted";
        } catch (const EConnParamError& e) {
            EXPECT_STREQ(e.what(), "Invalid input value");
            EXPECT_EQ(e.Field(), c.Field);
        }
    }
}

TEST(ConnString, DialogReadsBack)
{
    TConnParams start;
    start.SessionKind = "TN3270";
    start.KeepAlive = false;
    const TConnParams p = ReadConnParam(
        "hTTps://gw.example/x?CONNSTRING=h1&ConnType=TN3270&ConnParam=;PORT=992;KA=y;EXT=n;DBG=0;CP=Germany [CP273];"
        "GWIP=1.2.3.4;GWPWD=pw;SSL=1;TRM=IBM-3279-2-E",
        start);
    EXPECT_TRUE(p.Web);
    EXPECT_EQ(p.WebUrl, "hTTps://gw.example/x");
    EXPECT_EQ(p.Address, "h1");
    EXPECT_EQ(p.Port, "992");
    EXPECT_TRUE(p.KeepAlive);
    EXPECT_FALSE(p.Extended);
    EXPECT_FALSE(p.Debug);
    EXPECT_TRUE(p.Ssl);
    EXPECT_EQ(p.CodePage, "Germany [CP273]");
    EXPECT_EQ(p.TermType, "IBM-3279-2-E");
    // No gateway values survive: a string built from the dialog carries none.
    EXPECT_EQ(BuildConnParam(p).find("GW"), std::string::npos);

    const TConnParams plain = ReadConnParam("as400", [] {
        TConnParams s;
        s.SessionKind = "TN5250";
        s.KeepAlive = true;
        s.Extended = false;
        return s;
    }());
    EXPECT_EQ(plain.Address, "as400");
    EXPECT_EQ(plain.Port, "23");
    EXPECT_EQ(plain.TermType, "IBM-3179-2");
    EXPECT_TRUE(plain.KeepAlive);
    EXPECT_TRUE(plain.Extended);
    EXPECT_EQ(plain.CodePage, "United States [CP037/2]");

    for (const char* s : {"h;KA=N;EXT=Y;CP=United States [CP037/2]",
                          "as400;PORT=992;DEV=LU01;KA=Y;DBG=9;EXT=N;SSL=1;CP=Germany [CP273];TBL=t.ini"}) {
        TConnParams st;
        st.SessionKind = "TN3270";
        EXPECT_EQ(BuildConnParam(ReadConnParam(s, st)), s);
    }
}
