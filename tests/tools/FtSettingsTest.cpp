// The file-transfer settings: the IND$FILE command line, the buffer-size range and the
// settings record against records written by Free Pascal's TWriter.

#include "support/TestSupport.h"
#include "uOrvFtSettings.h"
#include "uOrv3270e.h"
#include "uOrvIndfile.h"

#include "Exception.h"
#include "Stream.h"

#include <gtest/gtest.h>

namespace {

TOrvFtSettings Vm(TFtDirection Direction, const std::string& Name)
{
    TOrvFtSettings s;
    s.Direction = Direction;
    s.HostFileName = Name;
    return s;
}

TOrvFtSettings Tso(TFtDirection Direction, const std::string& Name)
{
    TOrvFtSettings s = Vm(Direction, Name);
    s.HostKind = hTSO;
    s.Recfm = rfDefault;
    return s;
}

} // namespace

TEST(FtSettings, BuildParams)
{
    struct TCase {
        const char* Name;
        TOrvFtSettings Settings;
        const char* Command;
    };
    std::vector<TCase> cases;
    cases.push_back({"VM send of a text file", Vm(ftSend, "MYFILE DATA A"), "IND$FILE PUT MYFILE DATA A (ASCII CRLF RECFM F LRECL 80"});
    {
        TOrvFtSettings s = Vm(ftSend, "MYFILE DATA A");
        s.Recfm = rfVariable;
        s.LRecl = 0;
        s.Append = true;
        cases.push_back({"VM variable records, no LRECL, append", s, "IND$FILE PUT MYFILE DATA A (ASCII CRLF APPEND RECFM V"});
    }
    {
        TOrvFtSettings s = Vm(ftSend, "MYFILE DATA A");
        s.Recfm = rfDefault;
        s.Ascii = false;
        s.CrLf = false;
        cases.push_back({"VM send without options has no parenthesis", s, "IND$FILE PUT MYFILE DATA A"});
    }
    {
        TOrvFtSettings s = Vm(ftReceive, "MYFILE DATA A");
        s.Append = true; // send only
        cases.push_back({"VM receive: no send options", s, "IND$FILE GET MYFILE DATA A (ASCII CRLF"});
    }
    cases.push_back({"TSO receive of a text file", Tso(ftReceive, "'USER.DATA'"), "IND$FILE GET 'USER.DATA' ASCII CRLF"});
    {
        TOrvFtSettings s = Tso(ftSend, "'USER.DATA'");
        s.PrimSpace = 10;
        cases.push_back({"TSO SPACE(10)", s, "IND$FILE PUT 'USER.DATA' ASCII CRLF SPACE(10)"});
        s.SecSpace = 5;
        s.Units = uCylinders;
        s.BlkSize = 6160;
        s.Recfm = rfFixed;
        cases.push_back({"TSO SPACE(10,5) with units, block size and record format", s,
                         "IND$FILE PUT 'USER.DATA' ASCII CRLF BLKSIZE(6160) SPACE(10,5) CYLINDERS RECFM(F) LRECL(80)"});
    }
    {
        TOrvFtSettings s = Tso(ftSend, "'USER.DATA'");
        s.Units = uTracks;
        s.Ascii = false;
        s.CrLf = false;
        cases.push_back({"TSO TRACKS without a primary space", s, "IND$FILE PUT 'USER.DATA' TRACKS"});
    }
    {
        TOrvFtSettings s = Vm(ftSend, "FILE");
        s.HostKind = hCics;
        s.Ascii = false;
        cases.push_back({"CICS: only the common options", s, "IND$FILE PUT FILE (CRLF"});
        s.CrLf = false;
        s.FtCommand = "XFER";
        cases.push_back({"CICS without options, another program", s, "XFER PUT FILE"});
    }
    for (const TCase& c : cases)
        EXPECT_EQ(c.Settings.BuildParams(), c.Command) << c.Name;
}

TEST(FtSettings, BufSizeRange)
{
    TOrvFtSettings s;
    for (int bad : {1023, 8193, 0, -1}) {
        EXPECT_EQ(ThrownMessage([&] { s.SetBufSize(bad); }), "Value out of range") << bad;
        EXPECT_EQ(s.BufSize, 8192);
    }
    for (int good : {1024, 8192, 4096}) {
        s.SetBufSize(good);
        EXPECT_EQ(s.BufSize, good);
    }
}

TEST(FtSettings, RecordAgainstFreePascal)
{
    const std::string full = LoadFileBytes(FixturePath("indfile/full.bin"));
    TMemoryStream in(full);
    TOrvFtSettings s;
    s.LoadFromStream(in);
    EXPECT_EQ(s.FtCommand, "IND$FILE");
    EXPECT_EQ(s.LocalFilename, "/home/user/report.txt");
    EXPECT_EQ(s.HostFileName, "'USER.REPORT.TEXT'");
    EXPECT_EQ(s.Direction, ftReceive);
    EXPECT_TRUE(s.Ascii);
    EXPECT_FALSE(s.CrLf);
    EXPECT_TRUE(s.Append);
    EXPECT_EQ(s.HostKind, hTSO);
    EXPECT_EQ(s.Recfm, rfVariable);
    EXPECT_EQ(s.LRecl, 255);
    EXPECT_EQ(s.PrimSpace, 10);
    EXPECT_EQ(s.BlkSize, 6160);
    EXPECT_EQ(s.SecSpace, 5);
    EXPECT_EQ(s.Units, uCylinders);
    EXPECT_EQ(s.CodePage, "CP273");
    EXPECT_EQ(s.CodePage2, "CP500");
    EXPECT_EQ(s.TimeOut, 120);
    EXPECT_EQ(s.BufSize, 4096);
    EXPECT_TRUE(s.Spare);

    TMemoryStream out;
    s.SaveToStream(out);
    EXPECT_EQ(ToHex(out.Bytes()), ToHex(full));
}

TEST(FtSettings, OlderRecordKeepsLaterFields)
{
    TOrvFtSettings s;
    s.CodePage = "CP1047";
    s.CodePage2 = "CP285";
    s.TimeOut = 45;
    s.BufSize = 2048;
    TMemoryStream in(LoadFileBytes(FixturePath("indfile/v16.bin")));
    s.LoadFromStream(in);
    EXPECT_EQ(s.HostFileName, "'USER.REPORT.TEXT'");
    EXPECT_EQ(s.PrimSpace, 10) << "the second copy of the primary space stands";
    EXPECT_EQ(s.Units, uCylinders);
    EXPECT_EQ(s.CodePage, "CP1047");
    EXPECT_EQ(s.CodePage2, "CP285");
    EXPECT_EQ(s.TimeOut, 45);
    EXPECT_EQ(s.BufSize, 2048);
}

TEST(FtSettings, DamagedRecords)
{
    const std::string full = LoadFileBytes(FixturePath("indfile/full.bin"));
    // A buffer size outside the range: the values before it are taken, it and the rest not.
    {
        std::string bytes = full;
        const size_t at = bytes.find(std::string("\x03\x00\x10", 3)); // 4096 as a 16-bit integer
        ASSERT_NE(at, std::string::npos);
        bytes[at + 1] = '\x01'; // 0x2001: 8193
        bytes[at + 2] = '\x20';
        TMemoryStream in(bytes);
        TOrvFtSettings s;
        s.LoadFromStream(in);
        EXPECT_EQ(s.TimeOut, 120);
        EXPECT_EQ(s.BufSize, 8192) << "out of range: kept";
        EXPECT_FALSE(s.Spare) << "after the bad field: kept";
    }
    // Enumerations out of range and records cut short leave the settings as they were.
    {
        std::string bytes = full;
        const size_t dir = bytes.find("'USER.REPORT.TEXT'") + 18;
        ASSERT_EQ(bytes.substr(dir, 2), std::string("\x02\x01", 2));
        bytes[dir + 1] = '\x07';
        for (const std::string& damaged : {bytes, full.substr(0, 40)}) {
            TMemoryStream in(damaged);
            TOrvFtSettings s;
            EXPECT_THROW(s.LoadFromStream(in), EReadError);
            EXPECT_EQ(s.HostFileName, "");
            EXPECT_EQ(s.Direction, ftSend);
        }
    }
}

// The component's profile I/O and its buffer size with a session attached.
TEST(FtSettings, ComponentRecordAndBufSize)
{
    TOrvIndFile a;
    EXPECT_EQ(a.FtCommand(), "IND$FILE");
    EXPECT_EQ(a.BufSize(), 8192);
    EXPECT_EQ(ThrownMessage([&] { a.SetBufSize(1023); }), "Value out of range");
    EXPECT_EQ(ThrownMessage([&] { a.SetBufSize(8193); }), "Value out of range");
    a.SetBufSize(1024);
    a.SetHostFileName("MY@FILE DATA A");
    a.SetHostKind(hCics);
    TMemoryStream m;
    a.SaveToStream(m);
    m.SetPosition(0);
    TOrvIndFile b;
    b.LoadFromStream(m);
    EXPECT_EQ(b.HostFileName(), "MY@FILE DATA A");
    EXPECT_EQ(b.HostKind(), hCics);
    EXPECT_EQ(b.BufSize(), 1024);
    EXPECT_EQ(b.BuildParams(), a.BuildParams());

    // A record's buffer size reaches the session, which announces it to the host.
    TOrv3270E session;
    b.SetOrvCom(&session);
    EXPECT_EQ(session.GetFtBufSize(), 1024);
    TMemoryStream full(LoadFileBytes(FixturePath("indfile/full.bin")));
    b.LoadFromStream(full);
    EXPECT_EQ(session.GetFtBufSize(), 4096);
    EXPECT_TRUE(session.GetOnFtData().Assigned());
    b.SetOrvCom(nullptr);
    EXPECT_FALSE(session.GetOnFtData().Assigned());
}
