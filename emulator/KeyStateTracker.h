#pragma once
// The keyboard state that keyboard maps are matched against, kept from the key events the
// application sees: Shift, Ctrl and Alt with left and right told apart, and NumLock.
// Qt reports only "some Shift is down", so the sides come from the keys' own press and
// release events; the modifiers() of every event then correct what was missed (a key
// released in another application): a modifier Qt no longer reports is cleared, one it
// reports without a seen press counts as the left key. AltGr counts as Right Alt alone.

#include "platform/KeyTranslation.h"

class QKeyEvent;

class KeyStateTracker {
public:
    // XNativeModifiers: the events' nativeModifiers() are X state masks (the xcb
    // platform), whose bit 0x10 tells NumLock. Otherwise NumLock is inferred from keypad
    // keys that report a digit or a cursor movement.
    explicit KeyStateTracker(bool XNativeModifiers);
    // For the platform the application runs on.
    KeyStateTracker();

    // Takes a key press, release or shortcut override into the state and returns the
    // key's scan code. A release that auto-repeat made changes nothing.
    int Update(const QKeyEvent& Event);
    // The state as it would be after Event, leaving this state unchanged.
    TKeyState Peek(const QKeyEvent& Event) const;
    // Nothing down, NumLock as it was (focus or the application was lost).
    void Clear();

    const TKeyState& State() const { return FState; }

private:
    void Resync(Qt::KeyboardModifiers Modifiers, uint8_t EventVk);

    TKeyState FState{};
    bool FXNativeModifiers = false;
    bool FAltGr = false; // Right Alt is down as AltGr
};
