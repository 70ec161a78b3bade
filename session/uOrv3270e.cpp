/*
 * Implements a 3270 display session over telnet. A table of eight terminal types gives each type's
 * rows and columns, and choosing a type resizes the session and builds a fresh 3270 stream with
 * code tables from the current code page. Connect resets the stream and the TN3270E negotiator.
 * While TN3270E is agreed, its sub-negotiations go to FNegotiator, which calls back through the
 * private device interface for the terminal type, device name, device type and sending. AID keys
 * write the typed fields back into the display buffer before the stream builds its read-modified
 * reply, and GenHostFields publishes a new snapshot with fresh field lists. FDataLock guards the
 * requested device name.
 */
#include "uOrv3270e.h"

#include "Exception.h"
#include "platform/ByteString.h"
#include "uOrv3270Consts.h"
#include "uOrvCodePage.h"
#include "uOrvKeyMnemonics.h"
#include "uOrvLog.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

using namespace orv3270;
using namespace OrvTelnetWire;
using namespace OrvTn3270E;

namespace {

// Indexed by TOrv3270TerminalType, so each base model is followed by its "-E" twin of the same
// size. The eight entries match the literal bound 8 used by the checks below.
const TOrv3270TermInfo kTypes[] = {
    {"IBM-3278-2", 24, 80},  {"IBM-3278-2-E", 24, 80}, {"IBM-3278-3", 32, 80},  {"IBM-3278-3-E", 32, 80},
    {"IBM-3278-4", 43, 80},  {"IBM-3278-4-E", 43, 80}, {"IBM-3278-5", 27, 132}, {"IBM-3278-5-E", 27, 132},
};

// Mnemonics for SendKeys: the base AID set plus Tab, BackTab, EraseField and Backspace under T, B,
// F and <. The map is built once, on first use.
const TKeyMnemonicMap& KeysMap()
{
    static const TKeyMnemonicMap m = [] {
        TKeyMnemonicMap k = BaseAidMnemonics();
        k.Add('T', TKeyAction::Tab).Add('B', TKeyAction::BackTab).Add('F', TKeyAction::EraseField).Add('<', TKeyAction::Backspace);
        return k;
    }();
    return m;
}

// Mnemonics for SendHllAid: the base AID set plus R for Reset, and no editing keys.
const TKeyMnemonicMap& HllMap()
{
    static const TKeyMnemonicMap m = [] {
        TKeyMnemonicMap k = BaseAidMnemonics();
        k.AddAid('R', akReset);
        return k;
    }();
    return m;
}

} // namespace

const TOrv3270TermInfo& Orv3270TermInfo(TOrv3270TerminalType Type)
{
    const int i = static_cast<int>(Type);
    // An out-of-range value falls back to index 1, IBM-3278-2-E. For example, a type of 9 yields
    // 24 rows by 80 columns.
    return kTypes[i >= 0 && i < 8 ? i : 1];
}

TOrv3270E::TOrv3270E(TComponent* AOwner) : TOrvTelnet(AOwner)
{
    SetKeepAlive(true);
    SetSessionKind("TN3270");
    // Choosing the type here sizes the session and creates the first stream, so a stream exists
    // before any connect.
    SetTerminalType(tt3278m2E);
    SetExtended(true);
}

TOrv3270E::~TOrv3270E()
{
    MarkDestroying();
    ShutdownConnection();
}

std::shared_ptr<TOrv3270stream> TOrv3270E::Stream3270() const
{
    return std::dynamic_pointer_cast<TOrv3270stream>(Stream());
}

// ---- terminal type, device name, stream --------------------------------------------------

void TOrv3270E::SetTerminalType(TOrv3270TerminalType Value)
{
    // While a reader runs on a live connection the call is dropped, and the stream in use keeps
    // its size.
    if (HasReader() && IsConnected())
        return;
    // Stored before CreateTnStream, which reads FTermType to size the new stream.
    FTermType.store(Value);
    const TOrv3270TermInfo& t = Orv3270TermInfo(Value);
    SetRows(t.Rows);
    SetCols(t.Cols);
    CreateTnStream();
}

void TOrv3270E::SetTerminalTypeProperty(int Value)
{
    // Values outside 0..7 are ignored without an error, unlike SetTermType, which throws.
    if (Value >= 0 && Value < 8)
        SetTerminalType(static_cast<TOrv3270TerminalType>(Value));
}

void TOrv3270E::SetTermType(const std::string& Text)
{
    // Matching is case-blind because the input is uppercased first. For example, "ibm-3278-4"
    // selects index 4, 43 by 80.
    const std::string name = UpperCase(Text);
    for (int i = 0; i < 8; ++i)
        if (name == kTypes[i].Name)
            return SetTerminalType(static_cast<TOrv3270TerminalType>(i));
    throw Exception("Invalid terminal type.");
}

std::string TOrv3270E::GetTermType()
{
    std::string name = Orv3270TermInfo(TerminalType()).Name;
    // The device name is appended only in plain TN3270 with no session yet. For example, device
    // "LU1" makes "IBM-3278-2-E@LU1"; in TN3270E mode the name is not appended.
    const bool plain = !TN3270EMode() && GetSessionState() == ssNoSession;
    std::lock_guard<std::mutex> g(FDataLock);
    // Plain TN3270 carries the device name in the terminal type.
    if (!FDeviceName.empty() && plain)
        name += "@" + FDeviceName;
    return name;
}

void TOrv3270E::SetDeviceName(const std::string& Name)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FDeviceName = Name;
}

std::string TOrv3270E::GetDeviceName() const
{
    // IsConnected is not const, hence the cast. While connected, the negotiator's name is returned
    // and FDataLock is not taken.
    const bool connected = const_cast<TOrv3270E*>(this)->IsConnected();
    if (connected)
        return FNegotiator.ConnectedName();
    std::lock_guard<std::mutex> g(FDataLock);
    return FDeviceName;
}

std::string TOrv3270E::ConnectedDeviceName() const
{
    return FNegotiator.ConnectedName();
}

QString TOrv3270E::DeviceNameProperty() const
{
    return BytesToQString(GetDeviceName());
}

void TOrv3270E::SetDeviceNameProperty(const QString& Value)
{
    SetDeviceName(QStringToBytes(Value));
}

TOrv3270ExtendedFunctions TOrv3270E::Functions() const
{
    return FNegotiator.Functions();
}

void TOrv3270E::CreateTnStream()
{
    const TOrv3270TermInfo& t = Orv3270TermInfo(FTermType.load());
    if (t.Rows == 0)
        return;
    auto s = std::make_shared<TOrv3270stream>(t.Rows, t.Cols, false);
    // The stream's two translation tables are filled from the code page in force now.
    LoadTable(CodePage(), s->AscToEbc, s->EbcToAsc);
    // File-transfer settings made earlier are carried into the new stream.
    s->SetFtBufSize(GetFtBufSize());
    s->SetOnFtData(GetOnFtData());
    SetStream(s);
    // Publishes a screen for the new stream right away, so readers never see the old stream's
    // snapshot.
    GenHostFields();
}

void TOrv3270E::SetFtBufSize(int Size)
{
    // The stream receives the size the base reports back, not Size as passed.
    TOrvComApi::SetFtBufSize(Size);
    if (auto s = Stream3270())
        s->SetFtBufSize(GetFtBufSize());
}

void TOrv3270E::SetOnFtData(TOrvOnFtData Value)
{
    TOrvComApi::SetOnFtData(Value);
    if (auto s = Stream3270())
        s->SetOnFtData(Value);
}

TSessionState TOrv3270E::GetSessionState()
{
    auto s = Stream3270();
    // With no stream there is no session to report.
    return s ? s->SessionState() : ssNoSession;
}

// ---- connection string ----------------------------------------------------------------------

void TOrv3270E::SetConnString(const std::string& Value)
{
    ReadConnString(Value, TConnKind::Tn3270E);
}

void TOrv3270E::ApplyConnDefaults(const TConnDefaults& Defaults)
{
    TOrvTelnet::ApplyConnDefaults(Defaults);
    if (Defaults.ClearDeviceName)
        SetDeviceName("");
    // An index outside 0..7, such as -1, leaves the terminal type unchanged.
    if (Defaults.TermTypeIndex >= 0 && Defaults.TermTypeIndex < 8)
        SetTerminalType(static_cast<TOrv3270TerminalType>(Defaults.TermTypeIndex));
}

bool TOrv3270E::ApplyConnItem(TConnKey Key, const std::string& Value)
{
    switch (Key) {
    case TConnKey::TRM:
        // An unknown terminal name throws from here through SetTermType.
        SetTermType(Value);
        return true;
    case TConnKey::DEV:
        // Only the text before the first ';' is kept: "LU1;X" gives "LU1". Without a ';' the find
        // yields npos and the whole value is kept.
        SetDeviceName(Value.substr(0, Value.find(';')));
        return true;
    case TConnKey::EXT:
        SetExtended(ConnYes(Value));
        return true;
    default:
        return TOrvTelnet::ApplyConnItem(Key, Value);
    }
}

// ---- connecting ---------------------------------------------------------------------------

void TOrv3270E::Connect()
{
    // Nothing happens if AwaitEndingConnection reports false or a reader is already running.
    if (!AwaitEndingConnection() || HasReader())
        return;
    if (auto s = Stream3270()) {
        s->SetSessionState(ssNoSession);
        s->SetTN3270EMode(false);
        // Each connection numbers its messages afresh and starts from the terminal's own
        // model and the functions it asks for.
        s->ResetSequence();
        const TOrv3270TermInfo& t = Orv3270TermInfo(TerminalType());
        s->SetModel(t.Rows, t.Cols);
    }
    // The negotiator forgets the last connection's functions and name before the base starts the
    // new one.
    FNegotiator.Reset();
    TOrvTelnet::Connect();
}

void TOrv3270E::Disconnect()
{
    TOrvTelnet::Disconnect();
}

void TOrv3270E::NotifyEvent(TCallBackEvent Event)
{
    if (NotificationsStopped() || DestroyingFlag())
        return;
    // Both ends of a connection drop the published field lists.
    if (Event == ceSessionConnected || Event == ceSessionDisconnected) {
        ClearFieldLists();
        if (Event == ceSessionDisconnected) {
            // Handlers of the end must not see the session state of the connection that ended.
            if (auto s = Stream3270())
                s->SetSessionState(ssNoSession);
            // The screen is rebuilt after the state reset, so it shows no trace of the ended
            // session.
            GenHostFields();
        }
    }
    TOrvTelnet::NotifyEvent(Event);
    if (Event == ceSessionConnected) {
        // A new connection starts locked until the host's first write restores the
        // keyboard, whatever the last connection ended with.
        if (auto s = Stream3270()) {
            // This runs after the base has notified the handlers, so the lock is set once they
            // have run.
            s->SetStreamLock(lrSystem);
            s->Display3270()->SetHostLock(lrSystem);
        }
    }
}

// ---- TN3270E negotiation ------------------------------------------------------------------

std::string TOrv3270E::Tn3270EDeviceName()
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FDeviceName;
}

// A type name that is not in the table, or the lack of a stream, leaves the size unchanged.
void TOrv3270E::Tn3270EDeviceType(const std::string& Type)
{
    // The host may give another model than the one asked for; its size counts.
    for (const TOrv3270TermInfo& t : kTypes)
        if (Type == t.Name)
            if (auto s = Stream3270()) {
                s->SetModel(t.Rows, t.Cols);
                SetRows(t.Rows);
                SetCols(t.Cols);
            }
}

void TOrv3270E::Tn3270ESend(const std::string& Message)
{
    // The message bytes go out unchanged through SendTelnet.
    SendTelnet(Message.data(), static_cast<int>(Message.size()));
}

void TOrv3270E::NegociateOption(uint8_t Verb, uint8_t Option)
{
    // The base handles the option first, so TN3270EMode already reflects the host's answer.
    TOrvTelnet::NegociateOption(Verb, Option);
    // A host that turns TN3270E off goes on in plain TN3270: records carry no header, and
    // the terminal type asked for next carries the device name.
    if (Option == TN3270E && !TN3270EMode())
        if (auto s = Stream3270())
            s->SetTN3270EMode(false);
}

void TOrv3270E::NegociateSubOption(const uint8_t* Data, int Len)
{
    TOrvTelnet::NegociateSubOption(Data, Len);
    // TN3270E messages count only while the option is agreed; a late one must not bring
    // the headers back after the host turned TN3270E off.
    if (Len < 1 || Data[0] != TN3270E || !TN3270EMode())
        return;
    if (auto s = Stream3270())
        s->SetTN3270EMode(true);
    FNegotiator.Negotiate(Data, Len);
}

// ---- keys ---------------------------------------------------------------------------------------

void TOrv3270E::SetAidKey(TOrvAidKey Value)
{
    TOrvComApi::SetAidKey(Value);
    // The base records the key in every case; sending happens only with gOrvDll set, or when
    // connected with the keyboard unlocked.
    if (!gOrvDll.load() && !(IsConnected() && !IsLocked()))
        return;
    auto s = Stream3270();
    if (!s)
        return;
    switch (Value) {
    case akNoOp:
        return;
    case akEnter:
        SetAidName("ENTER");
        return SendAidByte(AID_ENTER, Value);
    case akClear:
        SetAidName("CLEAR");
        return SendAidByte(AID_CLEAR, Value);
    case akATTN:
        SetAidName("ATTN");
        // ATTN sends no AID byte: it becomes the telnet Interrupt Process, and the keyboard is
        // reported locked.
        SendInterruptProcess();
        MarkInterrupted();
        NotifyEvent(ceKbdLocked);
        RaiseSendAid();
        return;
    case akSysReq: {
        SetAidName("SYSREQ");
        // TN3270E with the SYSREQ function: the telnet Abort Output; otherwise the 3270's
        // own SYSREQ read. Either way the host answers with the screen it switches to.
        bool ao = false;
        // The Abort Output form needs both the session and the stream in TN3270E mode, and
        // efSysReq among the agreed functions.
        if (TN3270EMode() && s->TN3270EMode())
            ao = FNegotiator.Functions().Contains(efSysReq);
        if (ao) {
            RaiseSendAid();
            SendAO();
            return;
        }
        return SendAidByte(AID_SYSREQ, Value);
    }
    case akReset:
        SetAidName("RESET");
        RaiseSendAid();
        return;
    default:
        break;
    }
    if (Value >= akPF1 && Value <= akPF24) {
        SetAidName(PfPaName(Value));
        // The offset from akPF1 indexes the table; PF5, for example, takes AID_PF[4].
        return SendAidByte(AID_PF[static_cast<size_t>(Value - akPF1)], Value);
    }
    if (Value >= akPA1 && Value <= akPA3) {
        SetAidName(PfPaName(Value));
        return SendAidByte(AID_PA[static_cast<size_t>(Value - akPA1)], Value);
    }
    // Page, print, help and record-backspace keys are 5250 keys: a 3270 sends nothing.
    MsgLog(4, "AID key without a 3270 AID ignored");
}

void TOrv3270E::SendAidByte(uint8_t Aid, TOrvAidKey Key)
{
    auto s = Stream3270();
    if (!s)
        return;
    // The order matters: the AID byte is set, the typed fields go into the buffer, and only then
    // does readModifiedCommand read that buffer for the reply.
    s->SetAidByte(Aid);
    RaiseSendAid();
    if (auto lists = TakeTypedFields())
        PutTypedFields(*lists);
    s->readModifiedCommand();
    // This applies to CLEAR on an unformatted screen in the SSCP-LU state. The screen is rebuilt
    // locally and the keyboard reported unlocked.
    if (Key == akClear && !s->FormattedWrite() && s->SessionState() == ssSscpLu) {
        // The host sends nothing after CLEAR in that state.
        GenHostFields();
        NotifyEvent(ceScreenChanged);
        NotifyEvent(ceKbdUnLocked);
    }
}

void TOrv3270E::SendAid(const std::string& Name)
{
    const std::string n = UpperCase(Name);
    static const std::pair<const char*, TOrvAidKey> kNames[] = {
        {"ENTER", akEnter}, {"CLEAR", akClear}, {"ATTN", akATTN}, {"SYSREQ", akSysReq}, {"RESET", akReset}};
    // The fixed names are tried first, then the PF and PA names; any other name throws.
    for (const auto& [text, key] : kNames)
        if (n == text)
            return SetAidKey(key);
    if (const TOrvAidKey key = PfPaFromName(n, true); key != akNoOp)
        return SetAidKey(key);
    throw Exception("Invalid AidKey");
}

void TOrv3270E::SendHllAid(const std::string& Mnemonic)
{
    SendHllAidWith(Mnemonic, HllMap());
}

void TOrv3270E::SendKeys(const std::string& Text)
{
    // Text without '@' goes to the base's {TOKEN} handling.
    if (Text.find('@') == std::string::npos)
        return TOrvComApi::SendKeys(Text);
    // Here an AID ends the text, and typing lands at the cursor rather than past a field's end.
    SendMnemonicKeys(Text, KeysMap(), {.CursorPastEndInField = false, .TypeAtCursor = true, .AidEndsText = true});
}

// ---- screen -----------------------------------------------------------------------------

void TOrv3270E::GenHostFields()
{
    // With no stream, an empty snapshot with empty lists is still published.
    auto screen = std::make_shared<TOrvScreenSnapshot>();
    auto lists = NewFieldLists();
    if (auto s = Stream3270()) {
        Take3270Screen(*s->Display3270(), *screen);
        // Both lists are filled from the snapshot, and the result sets the screen-empty flag.
        SetScreenIsEmpty(Gen3270Fields(*screen, Ebcdic(), lists->Fields, lists->EditFields));
    }
    screen->Lists = std::move(lists);
    PublishScreen(std::move(screen));
}

void TOrv3270E::PutTypedFields(const TOrvFieldLists& Lists)
{
    auto s = Stream3270();
    if (!s)
        return;
    TOrv3270display* d = s->Display3270();
    // The display lock is held until the method returns, covering the cursor and every field
    // write.
    auto g = d->Lock();
    // Field positions are 1-based and display offsets 0-based; CursorPos 1 is offset 0.
    d->SetCursorPosition(Lists.Fields.CursorPos - 1);
    // Only what the user could type goes back into the buffer.
    for (int i = 0; i < Lists.Fields.Count(); ++i) {
        const TOrvField* f = Lists.Fields.Items(i);
        if (f->Modified() && f->Editable())
            d->putField(f->Pos() - 1, f->Len(), f->Data());
    }
}

void TOrv3270E::ShowTypedFields(std::shared_ptr<const TOrvFieldLists> Typed)
{
    auto s = Stream3270();
    if (!s || !Typed)
        return;
    // The typed text goes into the buffer first, so the snapshot taken next shows it.
    PutTypedFields(*Typed);
    auto screen = Take3270Screen(*s->Display3270());
    // The typed lists are attached as they are, not regenerated, so unsent edits stay visible.
    screen->Lists = std::move(Typed);
    PublishScreen(std::move(screen));
}

std::string TOrv3270E::GetScreenRowEx(int Row, bool ShowAttributes, bool WithAttributeBytes)
{
    // ScreenForRow picks the snapshot, and the virtual ScreenRowOf formats the row from it.
    return ScreenRowOf(*ScreenForRow(Row), Row, ShowAttributes, WithAttributeBytes);
}

std::string TOrv3270E::ScreenRowOf(const TOrvScreenSnapshot& S, int Row, bool ShowAttributes, bool WithAttributeBytes)
{
    return ScreenRow3270(S, Row, ShowAttributes, WithAttributeBytes);
}
