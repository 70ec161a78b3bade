#include "KeyStateTracker.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace {

constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;
constexpr quint32 kXNumLockMask = 0x10; // Mod2

struct TModifierClass {
    Qt::KeyboardModifier Flag;
    uint8_t Any, Left, Right;
};

constexpr TModifierClass kClasses[] = {
    {Qt::ShiftModifier, OrvVk::Shift, OrvVk::LShift, OrvVk::RShift},
    {Qt::ControlModifier, OrvVk::Control, OrvVk::LControl, OrvVk::RControl},
    {Qt::AltModifier, OrvVk::Menu, OrvVk::LMenu, OrvVk::RMenu},
};

bool IsKeypadDigit(int Key) { return (Key >= Qt::Key_0 && Key <= Qt::Key_9) || Key == Qt::Key_Period || Key == Qt::Key_Comma; }

bool IsKeypadMovement(int Key)
{
    switch (Key) {
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up:
    case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Insert:
    case Qt::Key_Delete: case Qt::Key_Clear:
        return true;
    default:
        return false;
    }
}

} // namespace

KeyStateTracker::KeyStateTracker(bool XNativeModifiers) : FXNativeModifiers(XNativeModifiers) {}

KeyStateTracker::KeyStateTracker() : KeyStateTracker(QGuiApplication::platformName() == QLatin1String("xcb")) {}

void KeyStateTracker::Clear()
{
    const uint8_t numLock = FState[OrvVk::NumLock] & kToggled;
    FState.fill(0);
    FState[OrvVk::NumLock] = numLock;
    FAltGr = false;
}

TKeyState KeyStateTracker::Peek(const QKeyEvent& Event) const
{
    KeyStateTracker copy = *this;
    copy.Update(Event);
    return copy.FState;
}

int KeyStateTracker::Update(const QKeyEvent& Event)
{
    const int scan = KeyScanCode(Event.nativeScanCode(), Event.key(), Event.modifiers());
    const bool release = Event.type() == QEvent::KeyRelease;
    if (release && Event.isAutoRepeat())
        return scan;

    const uint8_t vk = ModifierVkOfScanCode(scan);
    if (vk) {
        FState[vk] = release ? 0 : kDown;
        if (vk == OrvVk::RMenu)
            FAltGr = !release && Event.key() == Qt::Key_AltGr;
    }

    if (scan == ScanNumLock) {
        if (release)
            FState[OrvVk::NumLock] &= ~kDown;
        else if (Event.type() == QEvent::KeyPress && !Event.isAutoRepeat())
            FState[OrvVk::NumLock] = kDown | ((FState[OrvVk::NumLock] & kToggled) ^ kToggled);
    } else if (FXNativeModifiers) {
        const uint8_t held = FState[OrvVk::NumLock] & kDown;
        FState[OrvVk::NumLock] = held | ((Event.nativeModifiers() & kXNumLockMask) ? kToggled : 0);
    } else if (IsNumLockKeypadCode(scan) && (Event.modifiers() & Qt::KeypadModifier)) {
        if (IsKeypadDigit(Event.key()))
            FState[OrvVk::NumLock] |= kToggled;
        else if (IsKeypadMovement(Event.key()))
            FState[OrvVk::NumLock] &= ~kToggled;
    }

    Resync(Event.modifiers(), vk);
    return scan;
}

void KeyStateTracker::Resync(Qt::KeyboardModifiers Modifiers, uint8_t EventVk)
{
    for (const TModifierClass& c : kClasses) {
        // The event's own modifier is settled by the event: X reports the state before it.
        if (EventVk != c.Left && EventVk != c.Right) {
            const bool altGrHeld = FAltGr && (FState[OrvVk::RMenu] & kDown);
            if (c.Any == OrvVk::Menu && altGrHeld) {
                // AltGr is not Alt to Qt; it stays down until its own release.
                if (!(Modifiers & Qt::AltModifier))
                    FState[c.Left] = 0;
            } else if (c.Any == OrvVk::Control && altGrHeld) {
                // Some platforms report AltGr as Ctrl+Alt; only a Ctrl key seen down counts.
            } else if (!(Modifiers & c.Flag)) {
                FState[c.Left] = 0;
                FState[c.Right] = 0;
            } else if (!(FState[c.Left] & kDown) && !(FState[c.Right] & kDown)) {
                FState[c.Left] = kDown;
            }
        }
        FState[c.Any] = ((FState[c.Left] | FState[c.Right]) & kDown) ? kDown : 0;
    }
}
