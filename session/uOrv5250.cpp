/*
 * Implements a 5250 display session over telnet. A nine-entry table gives each terminal name, size
 * and mono flag, and choosing a type resizes the session and builds a new stream. A NEW-ENVIRON
 * SEND from the server is parsed for the variables it asks for and for the server's seed, and
 * answered with an IS message carrying the user, password and device name where asked. AID keys
 * write the typed edit fields back into the display, all parts of a changed field together, before
 * the stream builds its reply. GenHostFields publishes snapshots whose field lists include the
 * error row and the message text. FDataLock guards the user, password, device name and seed.
 */
#include "uOrv5250.h"

#include "ByteString.h"
#include "Exception.h"
#include "uOrv5250Consts.h"
#include "uOrv5250Field.h"
#include "uOrvCodePage.h"
#include "uOrvKeyMnemonics.h"
#include "uOrvLog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

using namespace orv5250;


namespace {

// These are the telnet command codes and the RFC 1572 NEW-ENVIRON codes.
constexpr uint8_t IAC = 255, SB = 250, SE = 240, NEW_ENVIRON = 39;
constexpr uint8_t ENV_IS = 0, ENV_SEND = 1;
constexpr uint8_t ENV_VAR = 0, ENV_VALUE = 1, ENV_ESC = 2, ENV_USERVAR = 3;

// Each entry holds the name, rows, columns and mono flag, indexed by the terminal type value.
const TOrv5250TermInfo kTypes[] = {
    {"IBM-5211-2", 24, 80, true},   {"IBM-3179-2", 24, 80, false}, {"IBM-3477-FC", 27, 132, false},
    {"IBM-3180-2", 27, 132, true},  {"IBM-3477-FG", 27, 132, true}, {"IBM-3196-A1", 24, 80, true},
    {"IBM-5292-2", 24, 80, false},  {"IBM-5291-1", 24, 80, true},  {"IBM-5251-11", 24, 80, true},
};

// Only spaces are trimmed: "  AB " gives "AB", and an all-blank string gives "".
std::string Trim(const std::string& S)
{
    const auto b = S.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    return S.substr(b, S.find_last_not_of(' ') - b + 1);
}

// Trailing characters an edit field's text loses: controls 01-1B, 1D, 1F and blanks.
std::string StripTrailing(std::string S)
{
    // For example, "ABC" followed by two blanks and a 0x1B byte comes back as "ABC".
    while (!S.empty() && TrailingJunk(static_cast<uint8_t>(S.back())))
        S.pop_back();
    return S;
}

// Beside the keys every session knows: Help, roll up and down, and in SendKeys Print and
// the field keys; in SendHllAid Reset and, after the prefix, page left, page right, Print.
const TKeyMnemonicMap& Keys5250()
{
    static const TKeyMnemonicMap m = [] {
        TKeyMnemonicMap k = BaseAidMnemonics();
        // Help, roll up, roll down and Print are the AID keys SendKeys adds to the base set.
        k.AddAid('H', akHelp).AddAid('u', akPgUp).AddAid('v', akPgDown).AddAid('P', akPrint);
        k.Add('T', TKeyAction::Tab).Add('B', TKeyAction::BackTab).Add('F', TKeyAction::EraseField).Add('<', TKeyAction::Backspace);
        return k;
    }();
    return m;
}

const TKeyMnemonicMap& Hll5250()
{
    static const TKeyMnemonicMap m = [] {
        TKeyMnemonicMap k = BaseAidMnemonics();
        k.AddAid('H', akHelp).AddAid('u', akPgUp).AddAid('v', akPgDown).AddAid('R', akReset);
        // Prefixed mnemonics are reached only after the prefix, so 'R' alone is Reset while the
        // prefixed 'R' is page right.
        k.AddPrefixedAid('L', akPgLeft).AddPrefixedAid('R', akPgRight).AddPrefixedAid('t', akPrint);
        return k;
    }();
    return m;
}

} // namespace

const TOrv5250TermInfo& Orv5250TermInfo(TOrv5250TerminalType Type)
{
    // Out-of-range values are clamped to the nearest end: -1 gives IBM-5211-2 and 12 gives
    // IBM-5251-11.
    const int i = std::clamp(static_cast<int>(Type), 0, 8);
    return kTypes[i];
}

// ---------------------------------------------------------------------------------------
// NEW-ENVIRON

void Orv5250::AppendEnvText(std::vector<uint8_t>& Message, std::string_view Text)
{
    for (char ch : Text) {
        const uint8_t c = static_cast<uint8_t>(ch);
        // Bytes 0..3 would be read as VAR, VALUE, ESC or USERVAR, so each is preceded by ESC: byte
        // 1 goes out as 02 01.
        if (c <= ENV_USERVAR)
            Message.push_back(ENV_ESC);
        Message.push_back(c);
        // A 255 byte is doubled so it is not taken for IAC.
        if (c == IAC)
            Message.push_back(IAC);
    }
}

bool Orv5250::TEnvRequest::WantsVar(const std::string& Name) const
{
    // When AllVars is set every name is wanted; otherwise only names listed in Vars.
    return AllVars || std::find(Vars.begin(), Vars.end(), Name) != Vars.end();
}

bool Orv5250::TEnvRequest::WantsUserVar(const std::string& Name) const
{
    return AllUserVars || std::find(UserVars.begin(), UserVars.end(), Name) != UserVars.end();
}

Orv5250::TEnvRequest Orv5250::EnvRequestOf(const uint8_t* Data, int Len)
{
    TEnvRequest r;
    // Anything that is not a SEND returns the default request untouched.
    if (Len < 2 || Data[0] != NEW_ENVIRON || Data[1] != ENV_SEND)
        return r;
    // Entries: a type byte, then the name (escaped) up to the next type byte or the end.
    struct TEntry {
        uint8_t Type;
        std::string Name;
    };
    std::vector<TEntry> entries;
    for (int i = 2; i < Len; ++i) {
        const uint8_t b = Data[i];
        // IAC begins the closing IAC SE, so parsing stops there.
        if (b == IAC)
            break;
        if (b == ENV_VAR || b == ENV_USERVAR) {
            entries.push_back({b, std::string()});
            continue;
        }
        // Bytes before the first type byte belong to no entry and are skipped.
        if (entries.empty())
            continue;
        // ESC makes the following byte literal, even when it equals a type code.
        if (b == ENV_ESC && i + 1 < Len)
            ++i;
        entries.back().Name.push_back(static_cast<char>(Data[i]));
        // The server's seed follows its name directly: eight bytes that are no name.
        if (entries.back().Type == ENV_USERVAR && entries.back().Name == "IBMRSEED") {
            // Up to eight seed bytes are stepped over, each possibly escaped, so seed bytes are
            // not read as type bytes or added to the name.
            for (int k = 0; k < 8 && i + 1 < Len; ++k) {
                ++i;
                if (Data[i] == ENV_ESC && i + 1 < Len)
                    ++i;
            }
        }
    }
    if (entries.empty())
        return r; // an empty SEND asks for everything
    // An entry with an empty name asks for all of its kind. For example, VAR then USERVAR
    // "DEVNAME" gives AllVars true and UserVars {"DEVNAME"}.
    r.AllVars = r.AllUserVars = false;
    for (const TEntry& e : entries) {
        if (e.Type == ENV_VAR) {
            if (e.Name.empty())
                r.AllVars = true;
            else
                r.Vars.push_back(e.Name);
        } else if (e.Name.empty()) {
            r.AllUserVars = true;
        } else {
            r.UserVars.push_back(e.Name);
        }
    }
    return r;
}

std::vector<uint8_t> Orv5250::NewEnvironIs(const std::string& User, const std::string& Password, const std::string& DeviceName,
                                           const TEnvRequest& Asked)
{
    // The reply is framed IAC SB NEW-ENVIRON IS and closed with IAC SE below.
    std::vector<uint8_t> m = {IAC, SB, NEW_ENVIRON, ENV_IS};
    auto text = [&](const std::string& S) { AppendEnvText(m, S); };
    auto var = [&](uint8_t Type, const char* Name, const std::string& Value, bool WithValue) {
        m.push_back(Type);
        text(Name);
        if (WithValue) {
            m.push_back(ENV_VALUE);
            text(Value);
        }
    };
    // An empty value is left out even when asked for.
    if (!User.empty() && Asked.WantsVar("USER"))
        var(ENV_VAR, "USER", User, true);
    // The password goes out only when IBMSUBSPW is requested, and always preceded by IBMRSEED.
    if (!Password.empty() && Asked.WantsUserVar("IBMSUBSPW")) {
        // An empty seed tells the server that the password is not substituted.
        var(ENV_USERVAR, "IBMRSEED", std::string(), true);
        var(ENV_USERVAR, "IBMSUBSPW", Password, true);
    }
    if (!DeviceName.empty() && Asked.WantsUserVar("DEVNAME"))
        var(ENV_USERVAR, "DEVNAME", DeviceName, true);
    m.push_back(IAC);
    m.push_back(SE);
    return m;
}

// The seed comes back as 16 uppercase hex digits plus four spaces: bytes 0A 1B ... give "0A1B...".
// An incomplete seed, or none at all, gives "".
std::string Orv5250::RandomSeedOf(const uint8_t* Data, int Len)
{
    // Data: 39, SEND, then (type, name) entries; the seed follows its name directly.
    if (Len < 3 || Data[0] != NEW_ENVIRON || Data[1] != ENV_SEND)
        return std::string();
    std::string name;
    for (int i = 2; i < Len; ++i) {
        const uint8_t b = Data[i];
        // A type byte starts a new name; the comparison runs after each byte, so it fires as soon
        // as the name reads IBMRSEED.
        if (b == ENV_VAR || b == ENV_USERVAR || b == IAC) {
            if (b == IAC)
                break;
            name.clear();
            continue;
        }
        if (b == ENV_ESC && i + 1 < Len)
            ++i;
        name.push_back(static_cast<char>(Data[i]));
        if (name != "IBMRSEED")
            continue;
        std::string seed;
        int j = i + 1;
        for (int k = 0; k < 8; ++k, ++j) {
            // A missing byte, or an IAC in the last position, means fewer than eight seed bytes.
            if (j >= Len || (Data[j] == IAC && j == Len - 1))
                return std::string();
            if (Data[j] == ENV_ESC && j + 1 < Len)
                ++j;
            char hex[3];
            std::snprintf(hex, sizeof hex, "%.2X", Data[j]);
            seed += hex;
        }
        return seed + "    ";
    }
    return std::string();
}

// ---------------------------------------------------------------------------------------
// TOrv5250

TOrv5250::TOrv5250(TComponent* AOwner) : TOrvTelnet(AOwner)
{
    SetSessionKind("TN5250");
    SetTerminalType(tt3179m2);
}

TOrv5250::~TOrv5250()
{
    MarkDestroying();
    ShutdownConnection();
}

std::shared_ptr<TOrv5250stream> TOrv5250::Stream5250() const
{
    return std::dynamic_pointer_cast<TOrv5250stream>(Stream());
}

void TOrv5250::SetTerminalType(TOrv5250TerminalType Value)
{
    if (HasReader() && IsConnected())
        return;
    const TOrv5250TermInfo& t = Orv5250TermInfo(Value);
    // Stored before CreateTnStream, which reads FTermType to build the new stream.
    FTermType.store(Value);
    SetRows(t.Rows);
    SetCols(t.Cols);
    FMono.store(t.Mono);
    CreateTnStream();
}

void TOrv5250::SetTermType(const std::string& Text)
{
    const std::string name = UpperCase(Text);
    for (int i = 0; i < 9; ++i)
        if (name == kTypes[i].Name) {
            SetTerminalType(static_cast<TOrv5250TerminalType>(i));
            return;
        }
    throw Exception("Invalid terminal type.");
}

std::string TOrv5250::GetTermType()
{
    return Orv5250TermInfo(FTermType.load()).Name;
}

void TOrv5250::CreateTnStream()
{
    const TOrv5250TermInfo& t = Orv5250TermInfo(FTermType.load());
    // The stream takes the mono flag and, next, the terminal name.
    auto s = std::make_shared<TOrv5250stream>(t.Rows, t.Cols, t.Mono);
    s->SetTermTypeText(t.Name);
    s->SetUseMessage(true);
    LoadTable(CodePage(), s->AscToEbc, s->EbcToAsc);
    SetStream(s);
    GenHostFields();
}

std::string TOrv5250::UserId() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FUserId;
}

std::string TOrv5250::Password() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FPassword;
}

std::string TOrv5250::DeviceName() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FDeviceName;
}

std::string TOrv5250::RandomSeed() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FRandomSeed;
}

void TOrv5250::SetUserId(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FUserId = Trim(Value);
}

void TOrv5250::SetPassword(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FPassword = Trim(Value);
}

void TOrv5250::SetDeviceName(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    // The device name is trimmed and uppercased: " qpadev01 " becomes "QPADEV01".
    FDeviceName = UpperCase(Trim(Value));
}

void TOrv5250::Connect()
{
    {
        std::lock_guard<std::mutex> g(FDataLock);
        // The seed from a previous connection is dropped before the new one negotiates.
        FRandomSeed.clear();
    }
    TOrvTelnet::Connect();
}

void TOrv5250::Disconnect()
{
    {
        std::lock_guard<std::mutex> g(FDataLock);
        FRandomSeed.clear();
    }
    TOrvTelnet::Disconnect();
}

void TOrv5250::SetConnString(const std::string& Value)
{
    ReadConnString(Value, TConnKind::Tn5250);
}

void TOrv5250::ApplyConnDefaults(const TConnDefaults& Defaults)
{
    // Unlike the 3270 session, the device name, user and password are cleared on every default
    // pass.
    TOrvTelnet::ApplyConnDefaults(Defaults);
    {
        std::lock_guard<std::mutex> g(FDataLock);
        FDeviceName.clear();
        FUserId.clear();
        FPassword.clear();
    }
    if (Defaults.TermTypeIndex >= 0 && Defaults.TermTypeIndex < 9)
        SetTerminalType(static_cast<TOrv5250TerminalType>(Defaults.TermTypeIndex));
}

bool TOrv5250::ApplyConnItem(TConnKey Key, const std::string& Value)
{
    switch (Key) {
    case TConnKey::TRM:
        SetTermType(Value);
        return true;
    case TConnKey::DEV:
        SetDeviceName(Value.substr(0, Value.find(';')));
        return true;
    case TConnKey::USR:
        SetUserId(Value);
        return true;
    case TConnKey::PWD:
        SetPassword(Value);
        return true;
    // EXT and GWE are accepted so they do not reach the base, but they change nothing.
    case TConnKey::EXT:
    case TConnKey::GWE:
        return true; // not honoured by this class
    default:
        return TOrvTelnet::ApplyConnItem(Key, Value);
    }
}

void TOrv5250::NegociateSubOption(const uint8_t* Data, int Len)
{
    // Only NEW-ENVIRON is handled here; other options go to the base.
    if (Len < 2 || Data[0] != NEW_ENVIRON) {
        TOrvTelnet::NegociateSubOption(Data, Len);
        return;
    }
    // A NEW-ENVIRON message other than SEND is dropped.
    if (Data[1] != ENV_SEND)
        return;
    const std::string seed = Orv5250::RandomSeedOf(Data, Len);
    {
        std::lock_guard<std::mutex> g(FDataLock);
        // Stored before the reply; a SEND without a seed clears the last one.
        FRandomSeed = seed;
    }
    // Each value is read under its own lock, and the request parsed from the same SEND decides
    // which go out.
    const std::vector<uint8_t> is =
        Orv5250::NewEnvironIs(UserId(), Password(), DeviceName(), Orv5250::EnvRequestOf(Data, Len));
    SendTelnet(is.data(), static_cast<int>(is.size()));
}

// ---------------------------------------------------------------------------------------
// Keys

void TOrv5250::SetAidKey(TOrvAidKey Value)
{
    SendKey(Value, std::string());
}

void TOrv5250::SendKey(TOrvAidKey Value, const std::string& SysReqCommand)
{
    if (static_cast<int>(Value) < 0 || static_cast<int>(Value) > akRecordBackSpace) {
        char buf[64];
        // The message shows the low byte in hex; for example, a value of 300 is logged as "$2C".
        std::snprintf(buf, sizeof buf, "ERROR. Invalid AidKey value:$%.2X", static_cast<unsigned>(Value) & 0xFF);
        MsgLog(1, buf);
        throw Exception(buf);
    }
    TOrvComApi::SetAidKey(Value);
    // The base records the key in every case; sending needs gOrvDll, or a connection with the
    // keyboard unlocked.
    if (!gOrvDll.load() && !(IsConnected() && !IsLocked()))
        return;
    auto s = Stream5250();
    if (!s)
        return;
    switch (Value) {
    case akNoOp:
        return;
    case akEnter:
        SetAidName("ENTER");
        return SendAidByte(AidEnter);
    case akClear:
        SetAidName("CLEAR");
        return SendAidByte(AidClear);
    case akATTN:
        SetAidName("ATTN");
        RaiseSendAid();
        // Attention skips writing the typed fields back and reports the keyboard unlocked right
        // after sending.
        s->SetAidByte(AidAttention);
        s->readModifiedCommand();
        NotifyEvent(ceKbdUnLocked);
        return;
    case akSysReq:
        SetAidName("SYSREQ");
        RaiseSendAid();
        // SysReq carries the command text, after which the stream is allowed to send again.
        s->SendSysReq(SysReqCommand);
        s->SetMaySend(true);
        NotifyEvent(ceKbdUnLocked);
        return;
    case akReset:
        SetAidName("RESET");
        RaiseSendAid();
        return;
    case akPgUp:
        SetAidName("PGUP");
        // PgUp sends the roll-down AID and PgDown the roll-up AID.
        return SendAidByte(AidRollDown);
    case akPgDown:
        SetAidName("PGDOWN");
        return SendAidByte(AidRollUp);
    case akPgLeft:
        SetAidName("PGLEFT");
        return SendAidByte(AidPageLeft);
    case akPgRight:
        SetAidName("PGRIGHT");
        return SendAidByte(AidPageRight);
    case akPrint:
        SetAidName("PRINT");
        return SendAidByte(AidPrint);
    case akHelp:
        SetAidName("HELP");
        return SendAidByte(AidHelp);
    case akRecordBackSpace:
        SetAidName("RECBACKSPACE");
        return SendAidByte(AidRecordBackspace);
    default:
        break;
    }
    if (Value >= akPF1 && Value <= akPF24) {
        SetAidName(PfPaName(Value));
        // The offset from akPF1 indexes the table; PF12, for example, takes AID_PF[11].
        return SendAidByte(AID_PF[static_cast<size_t>(Value - akPF1)]);
    }
    if (Value >= akPA1 && Value <= akPA3) {
        SetAidName(PfPaName(Value));
        return SendAidByte(AID_PA[static_cast<size_t>(Value - akPA1)]);
    }
}

void TOrv5250::SendAidByte(uint8_t Aid)
{
    RaiseSendAid();
    auto s = Stream5250();
    // Here the typed fields go into the buffer before the AID byte is set, and readModifiedCommand
    // comes last so it sees them.
    if (auto lists = TakeTypedFields())
        PutTypedFields(*lists);
    s->SetAidByte(Aid);
    s->readModifiedCommand();
}

void TOrv5250::PutTypedFields(const TOrvFieldLists& Lists)
{
    auto s = Stream5250();
    if (!s)
        return;
    TOrv5250display* d = s->Display5250();
    auto g = d->Lock();
    // Unlike the 3270 session, this uses the EditFields list and takes its cursor position.
    const TORVFields& edit = Lists.EditFields;
    d->SetCursorPosition(edit.CursorPos - 1);
    // The parts of one 5250 field go together: a change in any part puts them all.
    const int n = edit.Count();
    std::vector<int> num(static_cast<size_t>(n));
    std::vector<bool> put(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        num[static_cast<size_t>(i)] = d->FieldNumAt(edit.Items(i)->Pos() - 1);
    for (int i = 0; i < n; ++i) {
        if (!edit.Items(i)->Modified())
            continue;
        for (int j = 0; j < n; ++j)
            if (j == i || (num[static_cast<size_t>(i)] && num[static_cast<size_t>(j)] == num[static_cast<size_t>(i)]))
                put[static_cast<size_t>(j)] = true;
    }
    for (int i = 0; i < n; ++i) {
        const TOrvField* f = edit.Items(i);
        if (put[static_cast<size_t>(i)])
            d->putField(f->Pos() - 1, f->Len(), StripTrailing(f->Data()));
    }
}

void TOrv5250::ShowTypedFields(std::shared_ptr<const TOrvFieldLists> Typed)
{
    auto s = Stream5250();
    if (!s || !Typed)
        return;
    PutTypedFields(*Typed);
    auto screen = std::make_shared<TOrvScreenSnapshot>();
    T5250FieldInfo info;
    Take5250Screen(*s->Display5250(), *screen, info);
    // The typed lists are attached instead of regenerated ones, so unsent edits stay visible.
    screen->Lists = std::move(Typed);
    PublishScreen(std::move(screen));
}

void TOrv5250::SendAid(const std::string& Name)
{
    const std::string n = UpperCase(Name);
    static const std::pair<const char*, TOrvAidKey> kNames[] = {
        {"ENTER", akEnter}, {"CLEAR", akClear}, {"ATTN", akATTN}, {"SYSREQ", akSysReq}, {"RESET", akReset},
        {"PRINT", akPrint}, {"HELP", akHelp}, {"RECBACKSPACE", akRecordBackSpace},
    };
    for (const auto& [text, key] : kNames)
        if (n == text)
            return SetAidKey(key);
    // TESTREQ bypasses SetAidKey and goes straight to SendAidByte.
    if (n == "TESTREQ") {
        // No AID key of its own: the test request goes out as the stream builds it.
        SetAidName("TESTREQ");
        return SendAidByte(AidTestRequest);
    }
    if (const TOrvAidKey key = PfPaFromName(n, false); key != akNoOp)
        return SetAidKey(key);
    static const std::pair<const char*, TOrvAidKey> kPages[] = {
        {"UP", akPgUp}, {"DOWN", akPgDown}, {"LEFT", akPgLeft}, {"RIGHT", akPgRight}};
    // Each direction accepts four spellings; "PGUP", "PG-UP", "PAGE-UP" and "PAGEUP" all select
    // akPgUp.
    for (const auto& [dir, key] : kPages)
        for (const char* prefix : {"PG", "PG-", "PAGE-", "PAGE"})
            if (n == std::string(prefix) + dir)
                return SetAidKey(key);
    throw Exception("Invalid AidKey");
}

void TOrv5250::SendSysReq(const std::string& Command)
{
    // The command reaches the stream through the SysReq branch of SendKey.
    SendKey(akSysReq, Command);
}

void TOrv5250::SendHllAid(const std::string& Mnemonic)
{
    SendHllAidWith(Mnemonic, Hll5250());
}

void TOrv5250::SendKeys(const std::string& Text)
{
    if (Text.find('@') == std::string::npos)
        return TOrvComApi::SendKeys(Text);
    // Unlike the 3270 session, the cursor may pass a field's end, typing does not follow the
    // cursor, and an AID does not end the text.
    SendMnemonicKeys(Text, Keys5250(), {.CursorPastEndInField = true, .TypeAtCursor = false, .AidEndsText = false});
}

// ---------------------------------------------------------------------------------------
// Field lists

void TOrv5250::GenHostFields()
{
    auto s = Stream5250();
    // With no stream, nothing is published.
    if (!s)
        return;
    auto screen = std::make_shared<TOrvScreenSnapshot>();
    auto lists = NewFieldLists();
    T5250FieldInfo info;
    Take5250Screen(*s->Display5250(), *screen, info);
    // The error row, the message text and the exclude-empty setting all shape the field lists.
    SetScreenIsEmpty(Gen5250Fields(*screen, info, Ebcdic(), FExcludeEmpty.load(), s->ErrorRow(), s->MessageText(),
                                   lists->Fields, lists->EditFields));
    // A monocase field takes the capitals of the code page its text is in.
    const int codePage = TextCodePage();
    // Fields that are not TOrv5250Field are skipped by the cast.
    for (int i = 0; i < lists->Fields.Count(); ++i)
        if (auto* f = dynamic_cast<TOrv5250Field*>(lists->Fields.Items(i)))
            f->SetTextCodePage(codePage);
    screen->Lists = std::move(lists);
    PublishScreen(std::move(screen));
}

void TOrv5250::NotifyEvent(TCallBackEvent Event)
{
    if (NotificationsStopped() || DestroyingFlag())
        return;
    if (Event == ceSessionConnected || Event == ceSessionDisconnected)
        ClearFieldLists();
    // On disconnect the screen is rebuilt before the handlers hear of it.
    if (Event == ceSessionDisconnected)
        GenHostFields();
    TOrvTelnet::NotifyEvent(Event);
    if (Event == ceSessionConnected) {
        // A new connection starts locked until the host's first unlock.
        if (auto s = Stream5250()) {
            // The 5250 session waits in lrWaiting where the 3270 session uses lrSystem.
            s->SetStreamLock(lrWaiting);
            s->Display5250()->SetHostLock(lrWaiting);
        }
    }
    if (Event == ceSessionDisconnected)
        TOrvTelnet::NotifyEvent(ceScreenChanged);
}

void TOrv5250::SetErrorString(const std::string& Text)
{
    TOrvComApi::SetErrorString(Text);
    // The published screen stays as it is; the next one the session builds shows the text.
    if (auto s = Stream5250())
        s->SetMessageText(Text);
}

void TOrv5250::TelnetErrorMessage(const uint8_t* Buf, int Len)
{
    if (Len <= 0)
        return;
    // With Extended set, a 5-byte header is skipped and 7 trailing bytes are left out; otherwise 2
    // trailing bytes. For example, an extended Len of 20 reads bytes 5..17 at most.
    const int skip = Extended() ? 5 : 0;
    const int max = Len - (Extended() ? 7 : 2);
    std::string text;
    for (int i = 0; i < max && skip + i < Len; ++i) {
        const uint8_t c = Buf[skip + i];
        // A zero byte ends the text early.
        if (c == 0)
            break;
        text.push_back(static_cast<char>(c));
    }
    // Each line becomes an input field of its own; an empty text changes nothing but
    // still counts as a screen change.
    if (!text.empty())
        if (auto s = Stream5250())
            s->ShowPlainLines(text);
    FScreenUpdated.store(true);
}

std::string TOrv5250::GetScreenRowEx(int Row, bool ShowAttributes, bool WithAttributeBytes)
{
    return ScreenRowOf(*ScreenForRow(Row), Row, ShowAttributes, WithAttributeBytes);
}

std::string TOrv5250::ScreenRowOf(const TOrvScreenSnapshot& S, int Row, bool ShowAttributes, bool WithAttributeBytes)
{
    // Unlike the 3270 session, the snapshot's field lists are passed along to the row formatter.
    return ScreenRow5250(S, S.Lists.get(), Row, ShowAttributes, WithAttributeBytes);
}
