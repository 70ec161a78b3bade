#include "uOrvEmulator.h"

#include "platform/ByteString.h"
#include "platform/KeyTranslation.h"
#include "uOrvComApi.h"
#include "uOrvPrompter.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>

namespace {

// The session events the control handles, in the order they are registered.
constexpr TCallBackEvent kEvents[] = { ceSendAid, ceScreenChanged, ceSessionDisconnected, ceKbdUnLocked, ceKbdLocked };

// The virtual-key code of a key event, found through its scan code: letters and digits
// are their upper-case characters, a keypad key reads as with NumLock off, and the keypad
// Enter has a code of its own.
int VirtualKeyOf(const QKeyEvent& Event)
{
    const int key = Event.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        if (!(Event.modifiers() & Qt::KeypadModifier))
            return key;
    const int scan = KeyScanCode(Event.nativeScanCode(), key, Event.modifiers());
    if (scan == 0)
        return 0;
    switch (ModifierVkOfScanCode(scan)) {
    case OrvVk::LShift:
    case OrvVk::RShift:
        return OrvVk::Shift;
    case OrvVk::LControl:
    case OrvVk::RControl:
        return OrvVk::Control;
    case OrvVk::LMenu:
    case OrvVk::RMenu:
        return OrvVk::Menu;
    default:
        break;
    }
    if (scan == (ScanExtended | 0x1C))
        return TOrvEmulator::KeypadEnterKey;
    for (int vk = 1; vk < 0xFF; ++vk)
        if (ScanCodeFromVirtualKey(vk) == (scan & 0xFF))
            return vk;
    return 0;
}

bool SameSnapshotRow(const TOrvScreenSnapshot& A, const TOrvScreenSnapshot& B, int Row)
{
    const auto from = static_cast<size_t>(Row) * static_cast<size_t>(A.Cols);
    const auto to = from + static_cast<size_t>(A.Cols);
    auto same = [&](const std::vector<uint8_t>& X, const std::vector<uint8_t>& Y) {
        return X.size() >= to && Y.size() >= to && std::equal(X.begin() + from, X.begin() + to, Y.begin() + from);
    };
    return same(A.Chars, B.Chars) && same(A.FieldAttr, B.FieldAttr) && same(A.Fore, B.Fore) && same(A.Back, B.Back)
        && same(A.Highlight, B.Highlight);
}

} // namespace

TOrvEmulator::TOrvEmulator(TComponent* AOwner, QWidget* Parent)
    : TOrvCustomEmulator(AOwner, Parent)
{
    SetCaret(false);
}

TOrvEmulator::~TOrvEmulator()
{
    Destroying();
    // The hook may outlive the control: it must not call back into it.
    if (TOrvAidHook* hook = FOrvAidHook) {
        if (hook->OnAidKey.Object() == this)
            hook->OnAidKey = {};
        if (hook->OnLocalKey.Object() == static_cast<TOrvCustomEmulator*>(this))
            hook->OnLocalKey = {};
        if (hook->Control() == this)
            hook->SetControl(nullptr);
        RemoveFreeNotification(hook);
    }
    UnbindSession();
    TOrvCustomEmulator::SetOrvCom(nullptr);
}

// ---- binding -------------------------------------------------------------------------------

void TOrvEmulator::SetOrvCom(TOrvComApi* Session)
{
    if (TOrvAidHook* hook = FOrvAidHook)
        hook->SetOrvCom(Session);
    if (Session != FBoundSession) {
        UnbindSession();
        FShown.reset();
        FPainted.reset();
        TakeScreenLists(nullptr);
        BindSession(Session);
    }
    TOrvCustomEmulator::SetOrvCom(Session);
}

void TOrvEmulator::BindSession(TOrvComApi* Session)
{
    if (!Session)
        return;
    const TNotifyEvent handlers[] = { TNotifyEvent(this, &TOrvEmulator::OnSendAid),
        TNotifyEvent(this, &TOrvEmulator::OnScreenAvailable), TNotifyEvent(this, &TOrvEmulator::OnDisconnect),
        TNotifyEvent(this, &TOrvEmulator::OnUnlock), TNotifyEvent(this, &TOrvEmulator::OnLock) };
    for (size_t i = 0; i < std::size(kEvents); ++i)
        Session->RegisterNotification(this, handlers[i], kEvents[i], true, 0);
    FBoundSession = Session;
}

void TOrvEmulator::UnbindSession()
{
    TOrvComApi* session = FBoundSession;
    FBoundSession = nullptr;
    if (!session)
        return;
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvEmulator::OnSendAid), ceSendAid);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvEmulator::OnScreenAvailable), ceScreenChanged);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvEmulator::OnDisconnect), ceSessionDisconnected);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvEmulator::OnUnlock), ceKbdUnLocked);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvEmulator::OnLock), ceKbdLocked);
    session->UnRegisterNotificator(this);
}

void TOrvEmulator::SetOrvAidHook(TOrvAidHook* Hook)
{
    if (IsDestroying())
        return;
    if (Hook) {
        Hook->SetOrvCom(FOrvCom);
        Hook->OnAidKey = TStringNotify(this, &TOrvEmulator::AidKeyPressed);
        Hook->OnLocalKey = TStringNotify(static_cast<TOrvCustomEmulator*>(this), &TOrvCustomEmulator::LocalKeyPressed);
        Hook->SetControl(this);
        Hook->SetActive(true);
        FreeNotification(Hook);
    }
    FOrvAidHook = Hook;
}

void TOrvEmulator::SetKbdActive(bool Active)
{
    if (TOrvAidHook* hook = FOrvAidHook)
        hook->SetActive(Active);
}

void TOrvEmulator::Notification(TComponent* AComponent, TOperation Operation)
{
    TOrvCustomEmulator::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (FBoundSession && AComponent == static_cast<TComponent*>(FBoundSession)) {
        // The session clears its own registry as it goes.
        FBoundSession = nullptr;
        FShown.reset();
        FPainted.reset();
        TakeScreenLists(nullptr);
    }
    if (FOrvAidHook && AComponent == static_cast<TComponent*>(FOrvAidHook))
        FOrvAidHook = nullptr;
}

// ---- fields --------------------------------------------------------------------------------

TORVFields* TOrvEmulator::GeTOrvFields()
{
    if (FFields.Count() > 0)
        return &FFields;
    TOrvFieldLists* work = ShownLists();
    return work ? &work->Fields : nullptr;
}

THostFields* TOrvEmulator::GetEditFields()
{
    TOrvFieldLists* work = ShownLists();
    return work ? &work->EditFields : nullptr;
}

TOrvFieldLists* TOrvEmulator::ShownLists()
{
    if (!FOrvCom)
        return nullptr;
    // Before the first repaint the session's current screen stands in.
    if (!FShown) {
        FShown = FOrvCom->Screen();
        TakeScreenLists(FShown->Lists);
    }
    return WorkLists();
}

bool TOrvEmulator::Connected()
{
    return FOrvCom && FOrvCom->IsConnected();
}

// ---- screens -------------------------------------------------------------------------------

void TOrvEmulator::OnScreenAvailable(TObject*)
{
    // Screens that come faster than they are painted share one message.
    if (!FScreenPosted.exchange(true))
        PostScreenChanged();
}

void TOrvEmulator::CMScreenChanged()
{
    FScreenPosted.store(false);
    if (!FOrvCom)
        return;
    Refresh();
    // Keys typed ahead go into the new screen once the host has let go of the keyboard.
    if (!InputInhibitedByHost())
        DoProcessKbdBuffer();
}

void TOrvEmulator::Refresh()
{
    if (!FOrvCom)
        return;
    SetCaret(false);
    FOrvCom->RefreshFields();
    FRefreshRows = RowCount();
    FRefreshCols = GetColCount();
    FPrevCells = std::make_unique<TScreenCells>(FCells);
    FShown = FOrvCom->Screen();
    TakeScreenLists(FShown->Lists);
    FRepaintChangedOnly = FPainted && FFields.Count() == 0;
    ShowScreen();
    FRepaintChangedOnly = false;
    FPrevCells.reset();
    FPainted = FShown;
    if (RowCount() != FRefreshRows || GetColCount() != FRefreshCols)
        CheckFontSizes();
    if (TORVFields* fields = GeTOrvFields())
        TryCursorPos(fields->CursorPos - 1, true);
    SetCaret(true);
}

bool TOrvEmulator::RowChanged(int Row) const
{
    for (int col = 0; col < TScreenCells::MaxCols; ++col)
        if (FCells.Char(col, Row) != FPrevCells->Char(col, Row) || FCells.Index(col, Row) != FPrevCells->Index(col, Row))
            return true;
    const TOrvScreenSnapshot& now = *FShown;
    const TOrvScreenSnapshot& before = *FPainted;
    if (Row >= now.Rows)
        return false;
    if (now.Sequence == before.Sequence + 1)
        return Row >= now.Changed.First && Row <= now.Changed.Last;
    return !SameSnapshotRow(now, before, Row);
}

void TOrvEmulator::MarkAllDirty()
{
    // A grid of another size is laid out anew and painted whole.
    const bool partial = FRepaintChangedOnly && FPrevCells && FShown && FPainted && FShown->Rows == FPainted->Rows
        && FShown->Cols == FPainted->Cols && FShown->PlainText == FPainted->PlainText
        && RowCount() == FRefreshRows && GetColCount() == FRefreshCols;
    if (!partial)
        return TOrvCustomEmulator::MarkAllDirty();
    const int cols = GetColCount();
    for (int row = 0; row < RowCount(); ++row)
        if (RowChanged(row)) {
            PaintCell(0, row);
            PaintCell(cols - 1, row);
        }
}

// ---- lock, unlock, AID, disconnect ---------------------------------------------------------

void TOrvEmulator::OnLock(TObject*)
{
    SetInputInhibitByHost(true);
    SetTypeAheadActive(true);
}

void TOrvEmulator::OnUnlock(TObject*)
{
    SetInputInhibitByHost(false);
    // A screen still waiting to be shown replays the keys after it is shown, not into the
    // screen it replaces.
    if (!FScreenPosted.load())
        DoProcessKbdBuffer();
}

bool TOrvEmulator::AidKeyPressed(const std::string& AidKey)
{
    if (!TOrvCustomEmulator::AidKeyPressed(AidKey) || !Connected())
        return false;
    // Marks only the AID this control sends: a key refused above must not make the next
    // AID of a program skip the typed cells.
    struct TSentFlag {
        bool& Flag;
        explicit TSentFlag(bool& F) : Flag(F) { Flag = true; }
        ~TSentFlag() { Flag = false; }
    } sent(FSentByMe);
    try {
        FOrvCom->SendAid(AidKey);
    } catch (...) {
        // A key the session does not know goes nowhere.
    }
    return false;
}

void TOrvEmulator::OnSendAid(TObject*)
{
    if (FSentByMe || !FOrvCom)
        return;
    if (SameText(FOrvCom->AidName(), "RESET"))
        ProcessResetKey();
    else
        PutFields();
}

void TOrvEmulator::OnDisconnect(TObject*)
{
    SetCursorPos(0);
    // Keys typed for this connection must not reach the next one.
    DropKeyboardState();
    ClearScreen();
    FPainted.reset();
}

// ---- keys ----------------------------------------------------------------------------------

void TOrvEmulator::keyPressEvent(QKeyEvent* Event)
{
    const int vk = VirtualKeyOf(*Event);
    int key = vk;
    // Ctrl+V pastes over a selection, which raises the application's OnAreaSelected: what
    // it raises is shown, as a typed key's handler's error is, and the key does no more.
    const bool ran = ShowErrorOf(this, [&] { MyKeyDown(key, Event->modifiers()); });
    // A key without a virtual-key code (a letter of another layout) still types.
    if (!ran || (vk != 0 && key == 0)) {
        Event->accept();
        return;
    }
    TOrvCustomEmulator::keyPressEvent(Event);
}

void TOrvEmulator::MyKeyDown(int& Key, TShiftState Shift)
{
    if (!FOrvAidHook || HexActive())
        return;
    if ((Shift & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return;
    if (Key == 'C') {
        Copy();
        Key = 0;
    } else if (Key == 'V') {
        Paste();
        Key = 0;
    }
}
