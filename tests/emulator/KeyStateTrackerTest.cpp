#include "KeyStateTracker.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <string>

namespace {

// One key event as the xcb platform reports it: modifiers() and the X state are those
// before the event.
struct TKey {
    QEvent::Type Type;
    int Key;
    quint32 Keycode;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
    quint32 XState = 0;
    bool AutoRepeat = false;
};

TKey Press(int Key, quint32 Keycode, Qt::KeyboardModifiers Mods = Qt::NoModifier, quint32 XState = 0)
{
    return {QEvent::KeyPress, Key, Keycode, Mods, XState};
}
TKey Release(int Key, quint32 Keycode, Qt::KeyboardModifiers Mods = Qt::NoModifier, quint32 XState = 0)
{
    return {QEvent::KeyRelease, Key, Keycode, Mods, XState};
}

void Feed(KeyStateTracker& Tracker, const std::vector<TKey>& Keys)
{
    for (const TKey& k : Keys) {
        QKeyEvent e(k.Type, k.Key, k.Modifiers, k.Keycode, 0, k.XState, QString(), k.AutoRepeat);
        Tracker.Update(e);
    }
}

// The down side modifiers and NumLock of a state, "LShift RCtrl NumLock".
std::string Describe(const TKeyState& S)
{
    const std::pair<uint8_t, const char*> names[] = {
        {OrvVk::LShift, "LShift"}, {OrvVk::RShift, "RShift"}, {OrvVk::LControl, "LCtrl"},
        {OrvVk::RControl, "RCtrl"}, {OrvVk::LMenu, "LAlt"},   {OrvVk::RMenu, "RAlt"},
    };
    std::string out;
    for (const auto& [vk, name] : names)
        if (S[vk] & 0x80)
            out += std::string(out.empty() ? "" : " ") + name;
    if (S[OrvVk::NumLock] & 0x01)
        out += std::string(out.empty() ? "" : " ") + "NumLock";
    // The side-free entries follow the sides.
    const bool shift = (S[OrvVk::LShift] | S[OrvVk::RShift]) & 0x80;
    const bool ctrl = (S[OrvVk::LControl] | S[OrvVk::RControl]) & 0x80;
    const bool alt = (S[OrvVk::LMenu] | S[OrvVk::RMenu]) & 0x80;
    if (shift != bool(S[OrvVk::Shift] & 0x80) || ctrl != bool(S[OrvVk::Control] & 0x80)
        || alt != bool(S[OrvVk::Menu] & 0x80))
        out += " <side-free entries disagree>";
    return out;
}

struct TSequence {
    const char* Name;
    bool XNative;
    std::vector<TKey> Keys;
    std::string Expected;
};

TEST(KeyStateTracker, SidesNumLockAndResynchronisation)
{
    const Qt::KeyboardModifiers kp = Qt::KeypadModifier;
    const std::vector<TSequence> cases = {
        {"right Ctrl held is told from the left one", true,
         {Press(Qt::Key_Control, 105)}, "RCtrl"},
        {"both Shifts, then the left released", true,
         {Press(Qt::Key_Shift, 50), Press(Qt::Key_Shift, 62, Qt::ShiftModifier),
          Release(Qt::Key_Shift, 50, Qt::ShiftModifier)},
         "RShift"},
        {"a press of the modifier itself is not undone by the state before it", true,
         {Press(Qt::Key_Alt, 64, Qt::NoModifier)}, "LAlt"},
        {"a Ctrl released elsewhere is cleared by the next event", true,
         {Press(Qt::Key_Control, 105), Press(Qt::Key_A, 38, Qt::NoModifier)}, ""},
        {"a modifier reported without a seen press counts as the left one", false,
         {Press(Qt::Key_Home, 0, Qt::ControlModifier | Qt::ShiftModifier)}, "LShift LCtrl"},
        {"AltGr is Right Alt alone, even when reported as Ctrl+Alt", true,
         {Press(Qt::Key_AltGr, 108), Press(Qt::Key_End, 115, Qt::ControlModifier | Qt::AltModifier)}, "RAlt"},
        {"AltGr stays down while Qt reports no Alt", true,
         {Press(Qt::Key_AltGr, 108), Press(Qt::Key_End, 115)}, "RAlt"},
        {"until its own release", true,
         {Press(Qt::Key_AltGr, 108), Press(Qt::Key_End, 115), Release(Qt::Key_AltGr, 108)}, ""},
        {"NumLock from the X state", true,
         {Press(Qt::Key_Up, 80, kp, 0x10)}, "NumLock"},
        {"NumLock off in the X state even after a keypad digit", true,
         {Press(Qt::Key_8, 80, kp, 0x10), Press(Qt::Key_Up, 80, kp, 0x00)}, ""},
        {"NumLock inferred from a keypad digit", false,
         {Press(Qt::Key_8, 0, kp)}, "NumLock"},
        {"and from a keypad cursor key", false,
         {Press(Qt::Key_8, 0, kp), Press(Qt::Key_Up, 0, kp)}, ""},
        {"a main-row digit says nothing of NumLock", false,
         {Press(Qt::Key_8, 0, kp), Press(Qt::Key_Up, 0)}, "NumLock"},
        {"the NumLock key toggles", false,
         {Press(Qt::Key_NumLock, 77), Release(Qt::Key_NumLock, 77), Press(Qt::Key_NumLock, 77),
          Release(Qt::Key_NumLock, 77), Press(Qt::Key_NumLock, 77)},
         "NumLock"},
    };
    for (const TSequence& c : cases) {
        SCOPED_TRACE(c.Name);
        KeyStateTracker tracker(c.XNative);
        Feed(tracker, c.Keys);
        EXPECT_EQ(Describe(tracker.State()), c.Expected);
    }
}

TEST(KeyStateTracker, AutoRepeatReleasesPeekAndClear)
{
    KeyStateTracker tracker(true);
    TKey repeatRelease = Release(Qt::Key_Control, 37, Qt::ControlModifier, 0x10);
    repeatRelease.AutoRepeat = true;
    Feed(tracker, {Press(Qt::Key_NumLock, 77), Press(Qt::Key_Control, 37, Qt::NoModifier, 0x10), repeatRelease});
    EXPECT_EQ(Describe(tracker.State()), "LCtrl NumLock");

    // Peek shows an event's effect without taking it.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier, 62, 0, 0x10);
    EXPECT_EQ(Describe(tracker.Peek(shift)), "RShift LCtrl NumLock");
    EXPECT_EQ(Describe(tracker.State()), "LCtrl NumLock");

    // Focus lost: nothing is down any more; NumLock keeps its light.
    tracker.Clear();
    EXPECT_EQ(Describe(tracker.State()), "NumLock");
    EXPECT_EQ(tracker.State()[OrvVk::NumLock], 0x01);
}

} // namespace
