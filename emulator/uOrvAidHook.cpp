#include "uOrvAidHook.h"

#include "KeyStateTracker.h"
#include "platform/ByteString.h"
#include "session/uOrvComApi.h"
#include "session/uOrvLog.h"
#include "session/uOrvProfiles.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>
#include <optional>
#include <vector>

// The one application event filter of all hooks.
class TOrvAidHookFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* Watched, QEvent* Event) override { return TOrvAidHook::FilterEvent(Watched, Event); }
};

namespace {

// Every live hook in creation order. GUI thread only: a callback that opens a dialog runs
// the filter again from inside the walk, so no lock may be held across it.
std::vector<TOrvAidHook*>& Hooks()
{
    static std::vector<TOrvAidHook*> hooks;
    return hooks;
}

// Owned by the application object, so it goes with it; kept between a last and a new
// first hook.
QPointer<TOrvAidHookFilter>& Filter()
{
    static QPointer<TOrvAidHookFilter> filter;
    return filter;
}

std::optional<KeyStateTracker>& Tracker()
{
    static std::optional<KeyStateTracker> tracker;
    return tracker;
}

bool& FilterInstalled()
{
    static bool installed = false;
    return installed;
}

// A hook made before the application object waits for the next hook to install it.
void InstallFilter()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || (FilterInstalled() && Filter()))
        return;
    if (!Filter())
        Filter() = new TOrvAidHookFilter(app);
    if (!Tracker())
        Tracker().emplace();
    app->installEventFilter(Filter());
    FilterInstalled() = true;
}

void RemoveFilter()
{
    if (QCoreApplication* app = QCoreApplication::instance(); app && Filter())
        app->removeEventFilter(Filter());
    FilterInstalled() = false;
}

} // namespace

TOrvAidHook::TOrvAidHook(TComponent* AOwner) : TQtComponent<QObject>(AOwner)
{
    const std::string name = metaObject()->className();
    FSubKey = name.substr(1);
    Hooks().push_back(this);
    InstallFilter();
}

TOrvAidHook::~TOrvAidHook()
{
    Destroying();
    FActive = false;
    auto& hooks = Hooks();
    hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
    if (hooks.empty())
        RemoveFilter();
}

bool TOrvAidHook::GetActive()
{
    if (!FActive)
        return false;
    if (IsDesigning())
        return true;
    TOrvComApi* session = FOrvCom;
    return session && !session->DestroyingFlag() && !session->IsDestroying() && session->IsConnected();
}

void TOrvAidHook::SetKeyboardFile(const std::string& Value)
{
    try {
        if (TOrvKeyboard* keyboard = CurrentMap().CurrentKeyboard())
            keyboard->LoadFromFile(Value);
    } catch (const Exception& e) {
        throw Exception(e.Message());
    }
    FKeyboardFile = Value;
}

void TOrvAidHook::SetOrvProfiles(TOrvProfiles* Value)
{
    if (Value != FOrvProfiles) {
        if (FOrvProfiles)
            RemoveFreeNotification(FOrvProfiles);
        FOrvProfiles = Value;
        if (Value)
            Value->FreeNotification(this);
    }
    FMap5250.SetOrvProfiles(Value);
    FMap3270.SetOrvProfiles(Value);
}

TOrvCustomKeyboardMap& TOrvAidHook::CurrentMap()
{
    if (FKbdKind == kbd3270)
        return FMap3270;
    return FMap5250;
}

void TOrvAidHook::SetOrvCom(TOrvComApi* Session)
{
    if (IsDestroying())
        return;
    if (Session != FOrvCom) {
        if (Session)
            FKbdKind = SameText(Session->SessionKind(), "TN3270") ? kbd3270 : kbd5250;
        if (FOrvCom)
            RemoveFreeNotification(FOrvCom);
        if (Session)
            Session->FreeNotification(this);
    }
    FOrvCom = Session;
}

// The handler runs from a copy: it may free this hook, and with it the event.
void TOrvAidHook::ProcessAid(const std::string& Name)
{
    if (const TStringNotify handler = OnAidKey)
        handler(Name);
}

void TOrvAidHook::ProcessLocal(const std::string& Name)
{
    if (const TStringNotify handler = OnLocalKey)
        handler(Name);
}

void TOrvAidHook::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QObject>::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent)
        return;
    // The maps hold the store through guarded pointers and keep their keyboards; the
    // control is a guarded pointer too.
    if (FOrvProfiles && AComponent == static_cast<TComponent*>(FOrvProfiles))
        FOrvProfiles = nullptr;
    else if (FOrvCom && AComponent == static_cast<TComponent*>(FOrvCom))
        FOrvCom = nullptr;
}

QString TOrvAidHook::SubKeyProperty() const { return BytesToQString(FSubKey); }

void TOrvAidHook::SetSubKeyProperty(const QString& Value) { FSubKey = QStringToBytes(Value); }

QByteArray TOrvAidHook::Record(TOrvCustomKeyboardMap& Map)
{
    TMemoryStream data;
    Map.SaveToStream(data);
    const std::string bytes = data.Bytes();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void TOrvAidHook::LoadRecord(TOrvCustomKeyboardMap& Map, const QByteArray& Value)
{
    TMemoryStream data(std::string_view(Value.constData(), static_cast<size_t>(Value.size())));
    Map.LoadFromStream(data);
}

// ---- the key path -------------------------------------------------------------------------

bool TOrvAidHook::Serves(QWidget* Focus)
{
    if (IsDesigning() || IsDestroying() || !GetActive())
        return false;
    QWidget* control = FControl.data();
    return control && (control == Focus || control->isAncestorOf(Focus));
}

void TOrvAidHook::Dispatch(const TOrvKeybMap& Map)
{
    const auto* maps = static_cast<const TOrvKeybMaps*>(Map.Collection());
    const TOrvKeybFunction* function = maps ? maps->GetFunction() : nullptr;
    if (!function)
        return;
    const std::string aid = function->AidKey();
    const bool toHost = function->SendToHost;
    try {
        if (toHost)
            ProcessAid(aid);
        else
            ProcessLocal(aid);
    } catch (...) {
        MsgLog(1, "TOrvAidHook: the handler of " + aid + " failed: " + ExceptionMessage(std::current_exception()));
    }
}

bool TOrvAidHook::FilterEvent(QObject* Receiver, QEvent* Event)
{
    // Only widgets and the application get the events below. Events for other objects are
    // not even looked at: some come from other threads (GUI-call wake-ups), handed over
    // under Qt's own locks.
    if (!Receiver || (!Receiver->isWidgetType() && Receiver != QCoreApplication::instance()))
        return false;
    switch (Event->type()) {
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive && Tracker())
            Tracker()->Clear();
        return false;
    case QEvent::FocusOut:
        if (static_cast<QFocusEvent*>(Event)->reason() == Qt::ActiveWindowFocusReason && Tracker())
            Tracker()->Clear();
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        break;
    default:
        return false;
    }
    // Qt hands a key event to each widget up the parent chain in turn; it is the focus
    // widget's key once.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || Receiver != focus || !Tracker())
        return false;
    try {
        return HandleKey(*static_cast<QKeyEvent*>(Event), focus);
    } catch (...) {
        MsgLog(1, "TOrvAidHook: " + ExceptionMessage(std::current_exception()));
        return false;
    }
}

bool TOrvAidHook::HandleKey(QKeyEvent& Event, QWidget* Focus)
{
    KeyStateTracker& tracker = *Tracker();
    if (Event.type() == QEvent::KeyRelease && Event.isAutoRepeat())
        return false;
    // Callbacks may free hooks (this walk's included) or create them.
    std::vector<QPointer<TOrvAidHook>> hooks(Hooks().begin(), Hooks().end());

    if (Event.type() == QEvent::ShortcutOverride) {
        const TKeyState state = tracker.Peek(Event);
        const int scan = KeyScanCode(Event.nativeScanCode(), Event.key(), Event.modifiers());
        if (ModifierVkOfScanCode(scan))
            return false;
        for (const QPointer<TOrvAidHook>& hook : hooks) {
            if (!hook || !hook->Serves(Focus))
                continue;
            const TOrvKeyboard* keyboard = hook->CurrentMap().CurrentKeyboard();
            if (keyboard && keyboard->FindFirstMap(scan, &state)) {
                Event.accept();
                return true;
            }
        }
        return false;
    }

    const int scan = tracker.Update(Event);
    const bool modifier = ModifierVkOfScanCode(scan) != 0;

    if (Event.type() == QEvent::KeyPress) {
        for (const QPointer<TOrvAidHook>& hook : hooks) {
            if (!hook || !hook->Serves(Focus))
                continue;
            hook->FKeyState = tracker.State();
            hook->FPending = false;
            if (modifier)
                continue;
            const TOrvKeyboard* keyboard = hook->CurrentMap().CurrentKeyboard();
            const TOrvKeybMap* map = keyboard ? keyboard->FindFirstMap(scan, &hook->FKeyState) : nullptr;
            if (!map)
                continue;
            hook->FPending = true;
            hook->Dispatch(*map);
            Event.accept();
            return true;
        }
        return false;
    }

    // A release: only a modifier's own release can fire, with the state of the last key-down.
    if (!modifier)
        return false;
    for (const QPointer<TOrvAidHook>& hook : hooks) {
        if (!hook || !hook->Serves(Focus) || hook->FPending)
            continue;
        const TOrvKeyboard* keyboard = hook->CurrentMap().CurrentKeyboard();
        const TOrvKeybMap* map = keyboard ? keyboard->FindFirstMap(scan, &hook->FKeyState) : nullptr;
        if (!map)
            continue;
        hook->Dispatch(*map);
        Event.accept();
        return true;
    }
    return false;
}
