#include "KeyTranslation.h"

#include <gtest/gtest.h>

namespace {

// One physical key: its X keycode (evdev + 8) and what Qt reports for it without one.
struct TKeyCase {
    const char* Name;
    quint32 XKeycode;
    int QtKey;
    Qt::KeyboardModifiers Modifiers;
    int FromX;  // scan code taken from the keycode
    int FromQt; // scan code taken from the Qt key alone
};

const TKeyCase kKeys[] = {
    {"Escape", 9, Qt::Key_Escape, Qt::NoModifier, 0x01, 0x01},
    {"1", 10, Qt::Key_1, Qt::NoModifier, 0x02, 0x02},
    {"exclam (shifted 1)", 10, Qt::Key_Exclam, Qt::ShiftModifier, 0x02, 0x02},
    {"Return", 36, Qt::Key_Return, Qt::NoModifier, 0x1C, 0x1C},
    {"Control_L", 37, Qt::Key_Control, Qt::NoModifier, 0x1D, 0x1D},
    {"Shift_L", 50, Qt::Key_Shift, Qt::NoModifier, 0x2A, 0x2A},
    {"Shift_R (a bare modifier is the left one)", 62, Qt::Key_Shift, Qt::NoModifier, 0x36, 0x2A},
    {"KP_Multiply", 63, Qt::Key_Asterisk, Qt::KeypadModifier, 0x37, 0x37},
    {"Alt_L", 64, Qt::Key_Alt, Qt::NoModifier, 0x38, 0x38},
    {"F1", 67, Qt::Key_F1, Qt::NoModifier, 0x3B, 0x3B},
    {"F10", 76, Qt::Key_F10, Qt::NoModifier, 0x44, 0x44},
    {"Num_Lock", 77, Qt::Key_NumLock, Qt::NoModifier, 0x145, 0x145},
    {"KP_Home", 79, Qt::Key_Home, Qt::KeypadModifier, 0x47, 0x47},
    {"KP_7", 79, Qt::Key_7, Qt::KeypadModifier, 0x47, 0x47},
    {"KP_Up", 80, Qt::Key_Up, Qt::KeypadModifier, 0x48, 0x48},
    {"KP_Subtract", 82, Qt::Key_Minus, Qt::KeypadModifier, 0x4A, 0x4A},
    {"KP_Begin", 84, Qt::Key_Clear, Qt::KeypadModifier, 0x4C, 0x4C},
    {"KP_Add", 86, Qt::Key_Plus, Qt::KeypadModifier, 0x4E, 0x4E},
    {"KP_End", 87, Qt::Key_End, Qt::KeypadModifier, 0x4F, 0x4F},
    {"KP_Decimal", 91, Qt::Key_Period, Qt::KeypadModifier, 0x53, 0x53},
    {"KP_Delete", 91, Qt::Key_Delete, Qt::KeypadModifier, 0x53, 0x53},
    {"F11", 95, Qt::Key_F11, Qt::NoModifier, 0x57, 0x57},
    {"F12", 96, Qt::Key_F12, Qt::NoModifier, 0x58, 0x58},
    {"KP_Enter", 104, Qt::Key_Enter, Qt::KeypadModifier, 0x11C, 0x11C},
    {"Control_R", 105, Qt::Key_Control, Qt::NoModifier, 0x11D, 0x1D},
    {"KP_Divide", 106, Qt::Key_Slash, Qt::KeypadModifier, 0x135, 0x135},
    {"Print", 107, Qt::Key_Print, Qt::NoModifier, 0x137, 0x137},
    {"Alt_R", 108, Qt::Key_Alt, Qt::NoModifier, 0x138, 0x38},
    {"ISO_Level3_Shift (AltGr)", 108, Qt::Key_AltGr, Qt::NoModifier, 0x138, 0x138},
    {"Home", 110, Qt::Key_Home, Qt::NoModifier, 0x147, 0x147},
    {"Up", 111, Qt::Key_Up, Qt::NoModifier, 0x148, 0x148},
    {"Prior", 112, Qt::Key_PageUp, Qt::NoModifier, 0x149, 0x149},
    {"Left", 113, Qt::Key_Left, Qt::NoModifier, 0x14B, 0x14B},
    {"Right", 114, Qt::Key_Right, Qt::NoModifier, 0x14D, 0x14D},
    {"End", 115, Qt::Key_End, Qt::NoModifier, 0x14F, 0x14F},
    {"Down", 116, Qt::Key_Down, Qt::NoModifier, 0x150, 0x150},
    {"Next", 117, Qt::Key_PageDown, Qt::NoModifier, 0x151, 0x151},
    {"Insert", 118, Qt::Key_Insert, Qt::NoModifier, 0x152, 0x152},
    {"Delete", 119, Qt::Key_Delete, Qt::NoModifier, 0x153, 0x153},
    {"Pause", 127, Qt::Key_Pause, Qt::NoModifier, 0x45, 0x45},
    {"Super_L", 133, Qt::Key_Meta, Qt::NoModifier, 0x15B, 0x15B},
    {"Menu", 135, Qt::Key_Menu, Qt::NoModifier, 0x15D, 0x15D},
};

TEST(KeyTranslation, XKeycodesAndTheQtKeyFallbackGiveSet1ScanCodes)
{
    for (const TKeyCase& k : kKeys) {
        SCOPED_TRACE(k.Name);
        EXPECT_EQ(ScanCodeFromXKeycode(k.XKeycode), k.FromX);
        EXPECT_EQ(ScanCodeFromQtKey(k.QtKey, k.Modifiers), k.FromQt);
        // A native code wins; without one the Qt key stands in.
        EXPECT_EQ(KeyScanCode(k.XKeycode, k.QtKey, k.Modifiers), k.FromX);
        EXPECT_EQ(KeyScanCode(0, k.QtKey, k.Modifiers), k.FromQt);
    }
}

TEST(KeyTranslation, CodesOfNoKnownKeyGiveNothingAndFallBackToTheQtKey)
{
    // Below the first keycode, the gaps of the table (evdev 84, 85, 101), past its end.
    for (quint32 keycode : {0u, 1u, 8u, 92u, 93u, 109u, 128u, 255u, 256u, 0xFFFFFFFFu})
        EXPECT_EQ(ScanCodeFromXKeycode(keycode), 0) << keycode;
    EXPECT_EQ(ScanCodeFromQtKey(Qt::Key_unknown, Qt::NoModifier), 0);
    EXPECT_EQ(ScanCodeFromQtKey(Qt::Key_VolumeUp, Qt::NoModifier), 0);
    EXPECT_EQ(KeyScanCode(93, Qt::Key_F1, Qt::NoModifier), 0x3B);
    // The keypad twin only with KeypadModifier; digits otherwise sit on the main row.
    EXPECT_EQ(ScanCodeFromQtKey(Qt::Key_8, Qt::NoModifier), 0x09);
    EXPECT_EQ(ScanCodeFromQtKey(Qt::Key_8, Qt::KeypadModifier), 0x48);
    EXPECT_EQ(ScanCodeFromQtKey(Qt::Key_Minus, Qt::NoModifier), 0x0C);
}

TEST(KeyTranslation, ModifierSidesNumLockKeysAndNames)
{
    const std::pair<int, uint8_t> sides[] = {
        {0x2A, OrvVk::LShift},   {0x36, OrvVk::RShift}, {0x1D, OrvVk::LControl}, {0x11D, OrvVk::RControl},
        {0x38, OrvVk::LMenu},    {0x138, OrvVk::RMenu}, {0x1C, 0},              {0x145, 0},
        {0x147, 0},              {0x3A, 0},
    };
    for (const auto& [scan, vk] : sides)
        EXPECT_EQ(ModifierVkOfScanCode(scan), vk) << std::hex << scan;

    for (int scan = 0x40; scan <= 0x56; ++scan) {
        const bool keypadDigit = (scan >= 0x47 && scan <= 0x53) && scan != 0x4A && scan != 0x4E;
        EXPECT_EQ(IsNumLockKeypadCode(scan), keypadDigit) << std::hex << scan;
    }
    EXPECT_FALSE(IsNumLockKeypadCode(0x148));

    EXPECT_EQ(KeyName(0x147), "Home");
    EXPECT_EQ(KeyName(0x47), "Keypad 7");
    EXPECT_EQ(KeyName(0x11C), "Keypad Enter");
    EXPECT_EQ(KeyName(0x1E), "A");
    EXPECT_EQ(KeyName(0x347), "Home"); // bits above the extended flag do not count
    EXPECT_EQ(KeyName(0), "");
    EXPECT_EQ(KeyName(0x54), "");
    EXPECT_EQ(KeyName(0x1FF), "");
    EXPECT_EQ(KeyName(-1), "");
}

} // namespace
