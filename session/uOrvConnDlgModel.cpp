#include "uOrvConnDlgModel.h"

#include "ByteString.h"
#include "uOrvCodePage.h"

namespace {

bool IsGatewayKey(TConnKey Key)
{
    switch (Key) {
    case TConnKey::GWE:
    case TConnKey::GWIP:
    case TConnKey::GWPORT:
    case TConnKey::GWUSR:
    case TConnKey::GWPWD:
        return true;
    default:
        return false;
    }
}

// The line of List that equals Value ignoring case, or Value itself.
std::string ListSpelling(const std::vector<std::string>& List, const std::string& Value)
{
    for (const std::string& line : List)
        if (SameText(line, Value))
            return line;
    return Value;
}

} // namespace

const std::vector<std::string>& TOrvConnDlgModel::TermTypes(const std::string& SessionKind)
{
    static const std::vector<std::string> t5250 = {"IBM-3179-2",  "IBM-5251-11", "IBM-3180-2", "IBM-3477-FC",
                                                   "IBM-3477-FG", "IBM-3196-A1", "IBM-5292-2", "IBM-5291-1"};
    static const std::vector<std::string> t3270 = {"IBM-3278-2", "IBM-3278-2-E", "IBM-3278-3", "IBM-3278-3-E",
                                                   "IBM-3278-4", "IBM-3278-4-E", "IBM-3278-5", "IBM-3278-5-E"};
    static const std::vector<std::string> t3287 = {"IBM-3287-1"};
    static const std::vector<std::string> t3812 = {"IBM-3812-1"};
    static const std::vector<std::string> none;
    if (SessionKind == "TN5250")
        return t5250;
    if (SessionKind == "TN3270")
        return t3270;
    if (SessionKind == "TN3287")
        return t3287;
    if (SessionKind == "TN3812")
        return t3812;
    return none;
}

const std::vector<std::string>& TOrvConnDlgModel::CodePageLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (const TCodePageLine& line : CodePages())
            out.push_back(line.Text);
        return out;
    }();
    return lines;
}

const std::vector<std::string>& TOrvConnDlgModel::PaperSources()
{
    static const std::vector<std::string> list = {"*NONE",   "*MFRTYPMDL", "*LETTER", "*LEGAL",   "*EXECUTIVE",
                                                  "*A4",     "*A5",        "*B5",     "*CONT80",  "*CONT132",
                                                  "*A3",     "*B4",        "*LEDGER"};
    return list;
}

const std::vector<std::string>& TOrvConnDlgModel::Envelopes()
{
    static const std::vector<std::string> list = {"*NONE", "*MFRTTYPMDL", "*B5", "*MONARCH",
                                                  "*NUMBER9", "*NUMBER10", "*C5", "*DL"};
    return list;
}

std::string TOrvConnDlgModel::CodePageLineFor(const std::string& Value)
{
    const std::vector<std::string>& lines = CodePageLines();
    for (const std::string& line : lines)
        if (SameText(line, Value))
            return line;
    // A table name or number: the first line that loads the same table.
    if (Value.find('[') != std::string::npos)
        return {};
    const TCodePageResource* table = FindCodePage(Value);
    if (!table)
        return {};
    for (const std::string& line : lines)
        if (FindCodePage(line) == table)
            return line;
    return {};
}

int TOrvConnDlgModel::IndexIn(const std::vector<std::string>& List, const std::string& Value)
{
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i] == Value)
            return static_cast<int>(i);
    return -1;
}

std::vector<std::string> TOrvConnDlgModel::WithValue(const std::vector<std::string>& Lines, const std::string& Value)
{
    std::vector<std::string> out = Lines;
    if (!Value.empty() && IndexIn(out, Value) < 0)
        out.push_back(Value);
    return out;
}

TConnParams TOrvConnDlgModel::Defaults() const
{
    TConnParams p;
    p.SessionKind = FSessionKind;
    p.KeepAlive = FSessionKeepAlive;
    p.CodePage = DefaultCodePage;
    const std::vector<std::string>& types = TermTypes(FSessionKind);
    p.TermType = types.empty() ? DefaultTermType(FSessionKind) : types.front();
    p.TableFile = "Default";
    p.MsgQLib = "*LIBL";
    p.WscstLib = "*NONE";
    p.MfrTypMdl = "*NONE";
    p.PaperSource = "*NONE";
    p.Envelope = "*NONE";
    return p;
}

void TOrvConnDlgModel::Reset(const std::string& SessionKind, bool KeepAlive)
{
    FSessionKind = SessionKind;
    FSessionKeepAlive = KeepAlive;
    FParams = Defaults();
    FGateway.clear();
}

void TOrvConnDlgModel::SetConnParam(const std::string& Text)
{
    FConnString = Text;
    // Every control starts from its default, so nothing of an earlier string (another
    // profile's device name, say) is carried into this one.
    TConnParams p = ReadConnParam(Text, Defaults());

    const std::string line = CodePageLineFor(p.CodePage);
    if (!line.empty())
        p.CodePage = line;
    const std::vector<std::string>& types = TermTypes(p.SessionKind);
    bool known = false;
    for (const std::string& t : types)
        if (SameText(t, p.TermType)) {
            p.TermType = t;
            known = true;
        }
    if (!known)
        p.TermType = types.empty() ? DefaultTermType(p.SessionKind) : types.front();
    p.PaperSource = ListSpelling(PaperSources(), p.PaperSource);
    p.Envelope = ListSpelling(Envelopes(), p.Envelope);
    // A blank printer value is not written, so it reads back as the field's default: take
    // the default now, and the string this model builds reads back the same.
    const TConnParams d = Defaults();
    for (auto field : {&TConnParams::MsgQLib, &TConnParams::WscstLib, &TConnParams::MfrTypMdl,
                       &TConnParams::PaperSource, &TConnParams::Envelope})
        if (Trim(p.*field).empty())
            p.*field = d.*field;
    FParams = p;

    // The gateway items, which the dialog does not show but must not lose.
    FGateway.clear();
    const std::string_view rest = Text;
    ForEachConnItem(rest, TConnKind::Tn3270E, [&](TConnKey key, const std::string& value) {
        if (!IsGatewayKey(key))
            return;
        for (auto& item : FGateway)
            if (item.first == key) {
                item.second = value;
                return;
            }
        FGateway.emplace_back(key, value);
    });
}

std::string TOrvConnDlgModel::GetConnParam()
{
    // An address that begins like an item ("PORT=...") is read as that item by every
    // session; in the web form "&" ends the address. Neither would read back.
    for (int k = static_cast<int>(TConnKey::TBL); k <= static_cast<int>(TConnKey::KA); ++k) {
        const std::string item = std::string(ConnKeyName(static_cast<TConnKey>(k))) + "=";
        if (FParams.Address.size() >= item.size() && SameText(FParams.Address.substr(0, item.size()), item))
            throw EConnParamError(TConnField::Address);
    }
    if (FParams.Web && !FParams.WebUrl.empty() && FParams.Address.find('&') != std::string::npos)
        throw EConnParamError(TConnField::Address);
    std::string s = BuildConnParam(FParams);
    for (const auto& [key, value] : FGateway)
        s += std::string(";") + ConnKeyName(key) + "=" + value;
    FConnString = s;
    return s;
}
