#include "uOrvConnString.h"

#include "ByteString.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>

namespace {

using K = TConnKey;

bool StartsWithText(std::string_view Text, std::string_view Prefix)
{
    return Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

bool IsBlank(std::string_view S)
{
    return Trim(S).empty();
}

bool AllDigits(std::string_view S)
{
    if (S.empty())
        return false;
    for (char c : S)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

const char* ConnKeyName(TConnKey Key)
{
    switch (Key) {
    case K::TBL: return "TBL";
    case K::CP: return "CP";
    case K::DBG: return "DBG";
    case K::TRM: return "TRM";
    case K::PORT: return "PORT";
    case K::DEV: return "DEV";
    case K::EXT: return "EXT";
    case K::GWE: return "GWE";
    case K::GWPORT: return "GWPORT";
    case K::GWIP: return "GWIP";
    case K::GWUSR: return "GWUSR";
    case K::GWPWD: return "GWPWD";
    case K::SSL: return "SSL";
    case K::USR: return "USR";
    case K::PWD: return "PWD";
    case K::MSGQNAME: return "MSGQNAME";
    case K::MSGQLIB: return "MSGQLIB";
    case K::WSCSTLIB: return "WSCSTLIB";
    case K::MFRTYPMDL: return "MFRTYPMDL";
    case K::PPRSRC1: return "PPRSRC1";
    case K::ENVELOPE: return "ENVELOPE";
    case K::KA: return "KA";
    }
    return "";
}

const std::vector<TConnKey>& ConnKeys(TConnKind Kind)
{
    static const std::vector<TConnKey> k3270 = {K::TBL, K::CP, K::DBG, K::TRM, K::PORT, K::DEV, K::EXT,
                                                K::GWE, K::GWPORT, K::GWIP, K::GWUSR, K::GWPWD, K::SSL};
    static const std::vector<TConnKey> k5250 = {K::TBL, K::CP, K::DBG, K::TRM, K::PORT, K::DEV, K::GWPORT,
                                                K::GWIP, K::GWUSR, K::GWPWD, K::SSL, K::USR, K::PWD};
    static const std::vector<TConnKey> k3812 = {K::TBL, K::CP, K::DBG, K::TRM, K::PORT, K::DEV, K::GWPORT, K::GWIP,
                                                K::GWUSR, K::GWPWD, K::MSGQNAME, K::MSGQLIB, K::WSCSTLIB,
                                                K::MFRTYPMDL, K::PPRSRC1, K::ENVELOPE};
    static const std::vector<TConnKey> k3287 = {K::TBL, K::CP, K::DBG, K::TRM, K::PORT, K::DEV,
                                                K::EXT, K::GWPORT, K::GWIP, K::GWUSR, K::GWPWD};
    static const std::vector<TConnKey> dialog = {K::TBL, K::CP, K::DBG, K::EXT, K::KA, K::TRM, K::PORT,
                                                 K::DEV, K::USR, K::PWD, K::SSL, K::GWPORT, K::GWIP, K::GWUSR,
                                                 K::GWPWD, K::MSGQNAME, K::MSGQLIB, K::WSCSTLIB, K::MFRTYPMDL,
                                                 K::PPRSRC1, K::ENVELOPE};
    switch (Kind) {
    case TConnKind::Tn3270E: return k3270;
    case TConnKind::Tn5250: return k5250;
    case TConnKind::Tn3812: return k3812;
    case TConnKind::Tn3287: return k3287;
    case TConnKind::Dialog: return dialog;
    }
    return dialog;
}

bool ConnKeyTrimmed(TConnKey Key)
{
    switch (Key) {
    case K::TBL:
    case K::CP:
    case K::DBG:
    case K::TRM:
    case K::PORT:
    case K::GWPORT:
        return false;
    default:
        return true;
    }
}

const TConnDefaults& ConnDefaults(TConnKind Kind)
{
    static const TConnDefaults d3270 = [] {
        TConnDefaults d;
        d.TermTypeIndex = 0;
        d.Extended = true;
        return d;
    }();
    static const TConnDefaults d5250 = [] {
        TConnDefaults d;
        d.TermTypeIndex = 1;
        d.ClearUserAndPassword = true;
        d.ClearGatewayAddressAndPort = true;
        return d;
    }();
    static const TConnDefaults dPrinter;
    switch (Kind) {
    case TConnKind::Tn3270E: return d3270;
    case TConnKind::Tn5250: return d5250;
    default: return dPrinter;
    }
}

std::string ConnStringHost(std::string_view Text)
{
    const size_t semi = Text.find(';');
    return std::string(semi == std::string_view::npos ? Text : Text.substr(0, semi));
}

void ForEachConnItem(std::string_view Text, TConnKind Kind, const std::function<void(TConnKey, const std::string&)>& Handle)
{
    const std::vector<TConnKey>& keys = ConnKeys(Kind);
    std::string_view rest = Text;
    for (;;) {
        const size_t semi = rest.find(';');
        const std::string_view part = semi == std::string_view::npos ? rest : rest.substr(0, semi);
        for (TConnKey key : keys) {
            const std::string prefix = std::string(ConnKeyName(key)) + "=";
            if (StartsWithText(part, prefix)) {
                const std::string_view raw = part.substr(prefix.size());
                Handle(key, ConnKeyTrimmed(key) ? Trim(raw) : std::string(raw));
                break;
            }
        }
        if (semi == std::string_view::npos)
            break;
        rest = rest.substr(semi + 1);
    }
}

int ConnIntValue(std::string_view Value, int Default)
{
    // Leading blanks and a sign are accepted; anything else after the digits is not.
    size_t i = 0;
    while (i < Value.size() && (Value[i] == ' ' || Value[i] == '\t'))
        ++i;
    const std::string digits(Value.substr(i));
    if (digits.empty())
        return Default;
    size_t start = (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
    if (!AllDigits(std::string_view(digits).substr(start)))
        return Default;
    errno = 0;
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return Default;
    return static_cast<int>(v);
}

bool ConnYes(std::string_view Value)
{
    return SameText(Value, "Y");
}

bool ConnValueValid(std::string_view Value)
{
    return Value.find(';') == std::string_view::npos;
}

std::string MaskConnString(std::string_view Text)
{
    static const char* const secret[] = {"USR=", "PWD=", "GWUSR=", "GWPWD="};
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t semi = Text.find(';', at);
        const std::string_view part = Text.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at);
        bool masked = false;
        for (const char* key : secret) {
            if (StartsWithText(part, key)) {
                out += std::string(part.substr(0, std::char_traits<char>::length(key))) + "****";
                masked = true;
                break;
            }
        }
        if (!masked)
            out += std::string(part);
        if (semi == std::string_view::npos)
            break;
        out += ';';
        at = semi + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Dialog

std::string DefaultTermType(std::string_view SessionKind)
{
    if (SameText(SessionKind, "TN5250"))
        return "IBM-3179-2";
    if (SameText(SessionKind, "TN3287"))
        return "IBM-3287-1";
    if (SameText(SessionKind, "TN3812"))
        return "IBM-3812-1";
    return "IBM-3278-2";
}

std::string BuildConnParam(const TConnParams& P)
{
    if (IsBlank(P.Address))
        throw EConnParamError(TConnField::Address);
    if (IsBlank(P.Port) || !AllDigits(P.Port))
        throw EConnParamError(TConnField::Port);
    // A ";" inside a value would start another item: refuse it where the string is built.
    const std::pair<const std::string*, TConnField> values[] = {
        {&P.Address, TConnField::Address},       {&P.TermType, TConnField::TermType},
        {&P.DeviceName, TConnField::DeviceName}, {&P.User, TConnField::User},
        {&P.Password, TConnField::Password},     {&P.MsgQName, TConnField::MsgQName},
        {&P.MsgQLib, TConnField::MsgQLib},       {&P.WscstLib, TConnField::WscstLib},
        {&P.MfrTypMdl, TConnField::MfrTypMdl},   {&P.PaperSource, TConnField::PaperSource},
        {&P.Envelope, TConnField::Envelope},     {&P.CodePage, TConnField::CodePage},
        {&P.TableFile, TConnField::TableFile},   {&P.WebUrl, TConnField::WebUrl},
    };
    for (const auto& [value, field] : values)
        if (!ConnValueValid(*value))
            throw EConnParamError(field);

    std::string s;
    if (P.Web && !P.WebUrl.empty())
        s = P.WebUrl + "?CONNSTRING=" + P.Address + "&ConnType=" + P.SessionKind + "&ConnParam=";
    else
        s = P.Address;
    if (P.Port != "23")
        s += ";PORT=" + P.Port;
    if ((P.SessionKind == "TN3270" && P.TermType != "IBM-3278-2") || (P.SessionKind == "TN5250" && P.TermType != "IBM-3179-2"))
        s += ";TRM=" + P.TermType;
    if (!IsBlank(P.DeviceName))
        s += ";DEV=" + P.DeviceName;
    s += P.KeepAlive ? ";KA=Y" : ";KA=N";
    if (P.Debug)
        s += ";DBG=9";
    s += P.Extended ? ";EXT=Y" : ";EXT=N";
    if (!IsBlank(P.User))
        s += ";USR=" + P.User;
    if (!IsBlank(P.Password))
        s += ";PWD=" + P.Password;
    if (P.Ssl)
        s += ";SSL=1";
    if (P.SessionKind == "TN3812") {
        const std::pair<const char*, const std::string*> printer[] = {
            {";MSGQNAME=", &P.MsgQName}, {";MSGQLIB=", &P.MsgQLib},     {";WSCSTLIB=", &P.WscstLib},
            {";MFRTYPMDL=", &P.MfrTypMdl}, {";PPRSRC1=", &P.PaperSource}, {";ENVELOPE=", &P.Envelope},
        };
        for (const auto& [key, value] : printer)
            if (!IsBlank(*value))
                s += key + *value;
    }
    s += ";CP=" + P.CodePage;
    if (P.TableFile != "Default")
        s += ";TBL=" + P.TableFile;
    return s;
}

TConnParams ReadConnParam(std::string_view Text, const TConnParams& Start)
{
    TConnParams p = Start;
    p.CodePage = "United States [CP037/2]";
    p.Address.clear();
    p.Port = "23";
    p.TermType = DefaultTermType(Start.SessionKind);
    p.Extended = true;
    p.WebUrl.clear();

    std::string_view rest = Text;
    if (StartsWithText(rest, "HTTP://") || StartsWithText(rest, "HTTPS://")) {
        const size_t q = rest.find('?');
        p.WebUrl = std::string(rest.substr(0, q));
        p.Web = true;
        rest = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
    }
    if (StartsWithText(rest, "CONNSTRING=")) {
        // The address ends at the first "&" (a ";" ends it too: no value holds one).
        const std::string_view t = rest.substr(11);
        p.Address = std::string(t.substr(0, std::min(t.find('&'), t.find(';'))));
    } else {
        p.Address = ConnStringHost(rest);
    }
    // The parts before the items (address, ConnType, ConnParam) match no key and are skipped.
    const std::string_view items = rest;
    ForEachConnItem(items, TConnKind::Dialog, [&](TConnKey key, const std::string& v) {
        switch (key) {
        case K::TBL: p.TableFile = v; break;
        case K::CP: p.CodePage = v; break;
        case K::DBG: p.Debug = ConnIntValue(v, 0) > 0; break;
        case K::EXT: p.Extended = ConnYes(v); break;
        case K::KA: p.KeepAlive = ConnYes(v); break;
        case K::TRM: p.TermType = v; break;
        case K::PORT: p.Port = v; break;
        case K::DEV: p.DeviceName = v; break;
        case K::USR: p.User = v; break;
        case K::PWD: p.Password = v; break;
        case K::SSL: p.Ssl = v == "1"; break;
        case K::MSGQNAME: p.MsgQName = v; break;
        case K::MSGQLIB: p.MsgQLib = v; break;
        case K::WSCSTLIB: p.WscstLib = v; break;
        case K::MFRTYPMDL: p.MfrTypMdl = v; break;
        case K::PPRSRC1: p.PaperSource = v; break;
        case K::ENVELOPE: p.Envelope = v; break;
        default: break; // gateway values: the dialog keeps none
        }
    });
    return p;
}
