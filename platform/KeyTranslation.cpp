#include "KeyTranslation.h"

#include <algorithm>
#include <iterator>

namespace {

struct TCodeName {
    int Code;
    const char* Name;
};

// Names of the keys by scan code, sorted by code.
constexpr TCodeName kKeyNames[] = {
    {0x01, "Esc"},          {0x02, "1"},           {0x03, "2"},
    {0x04, "3"},            {0x05, "4"},           {0x06, "5"},
    {0x07, "6"},            {0x08, "7"},           {0x09, "8"},
    {0x0A, "9"},            {0x0B, "0"},           {0x0C, "-"},
    {0x0D, "="},            {0x0E, "Backspace"},   {0x0F, "Tab"},
    {0x10, "Q"},            {0x11, "W"},           {0x12, "E"},
    {0x13, "R"},            {0x14, "T"},           {0x15, "Y"},
    {0x16, "U"},            {0x17, "I"},           {0x18, "O"},
    {0x19, "P"},            {0x1A, "["},           {0x1B, "]"},
    {0x1C, "Enter"},        {0x1D, "Ctrl"},        {0x1E, "A"},
    {0x1F, "S"},            {0x20, "D"},           {0x21, "F"},
    {0x22, "G"},            {0x23, "H"},           {0x24, "J"},
    {0x25, "K"},            {0x26, "L"},           {0x27, ";"},
    {0x28, "'"},            {0x29, "`"},           {0x2A, "Shift"},
    {0x2B, "\\"},           {0x2C, "Z"},           {0x2D, "X"},
    {0x2E, "C"},            {0x2F, "V"},           {0x30, "B"},
    {0x31, "N"},            {0x32, "M"},           {0x33, ","},
    {0x34, "."},            {0x35, "/"},           {0x36, "Right Shift"},
    {0x37, "Keypad *"},     {0x38, "Alt"},         {0x39, "Space"},
    {0x3A, "Caps Lock"},    {0x3B, "F1"},          {0x3C, "F2"},
    {0x3D, "F3"},           {0x3E, "F4"},          {0x3F, "F5"},
    {0x40, "F6"},           {0x41, "F7"},          {0x42, "F8"},
    {0x43, "F9"},           {0x44, "F10"},         {0x45, "Pause"},
    {0x46, "Scroll Lock"},  {0x47, "Keypad 7"},    {0x48, "Keypad 8"},
    {0x49, "Keypad 9"},     {0x4A, "Keypad -"},    {0x4B, "Keypad 4"},
    {0x4C, "Keypad 5"},     {0x4D, "Keypad 6"},    {0x4E, "Keypad +"},
    {0x4F, "Keypad 1"},     {0x50, "Keypad 2"},    {0x51, "Keypad 3"},
    {0x52, "Keypad 0"},     {0x53, "Keypad ."},    {0x56, "<"},
    {0x57, "F11"},          {0x58, "F12"},         {0x11C, "Keypad Enter"},
    {0x11D, "Right Ctrl"},  {0x135, "Keypad /"},   {0x137, "Print Screen"},
    {0x138, "Right Alt"},   {0x145, "Num Lock"},   {0x147, "Home"},
    {0x148, "Up"},          {0x149, "Page Up"},    {0x14B, "Left"},
    {0x14D, "Right"},       {0x14F, "End"},        {0x150, "Down"},
    {0x151, "Page Down"},   {0x152, "Insert"},     {0x153, "Delete"},
    {0x15B, "Left Meta"},   {0x15C, "Right Meta"}, {0x15D, "Menu"},
};

// A code (an evdev code, a Qt::Key) and the scan code it stands for.
struct TKeyScan {
    int Key;
    int Scan;
};

// Evdev codes above the block that equals set 1.
constexpr TKeyScan kEvdevExtended[] = {
    {96, 0x11C}, {97, 0x11D}, {98, 0x135}, {99, 0x137}, {100, 0x138},
    {102, 0x147}, {103, 0x148}, {104, 0x149}, {105, 0x14B}, {106, 0x14D},
    {107, 0x14F}, {108, 0x150}, {109, 0x151}, {110, 0x152}, {111, 0x153},
    {119, 0x45}, // Pause
    {125, 0x15B}, {126, 0x15C}, {127, 0x15D},
};

// Keys that sit on the main block (or anywhere but the keypad) of a US keyboard.
constexpr TKeyScan kMainKeys[] = {
    {Qt::Key_Escape, 0x01},
    {Qt::Key_1, 0x02}, {Qt::Key_Exclam, 0x02},
    {Qt::Key_2, 0x03}, {Qt::Key_At, 0x03},
    {Qt::Key_3, 0x04}, {Qt::Key_NumberSign, 0x04},
    {Qt::Key_4, 0x05}, {Qt::Key_Dollar, 0x05},
    {Qt::Key_5, 0x06}, {Qt::Key_Percent, 0x06},
    {Qt::Key_6, 0x07}, {Qt::Key_AsciiCircum, 0x07},
    {Qt::Key_7, 0x08}, {Qt::Key_Ampersand, 0x08},
    {Qt::Key_8, 0x09}, {Qt::Key_Asterisk, 0x09},
    {Qt::Key_9, 0x0A}, {Qt::Key_ParenLeft, 0x0A},
    {Qt::Key_0, 0x0B}, {Qt::Key_ParenRight, 0x0B},
    {Qt::Key_Minus, 0x0C}, {Qt::Key_Underscore, 0x0C},
    {Qt::Key_Equal, 0x0D}, {Qt::Key_Plus, 0x0D},
    {Qt::Key_Backspace, 0x0E},
    {Qt::Key_Tab, 0x0F}, {Qt::Key_Backtab, 0x0F},
    {Qt::Key_Q, 0x10}, {Qt::Key_W, 0x11}, {Qt::Key_E, 0x12}, {Qt::Key_R, 0x13},
    {Qt::Key_T, 0x14}, {Qt::Key_Y, 0x15}, {Qt::Key_U, 0x16}, {Qt::Key_I, 0x17},
    {Qt::Key_O, 0x18}, {Qt::Key_P, 0x19},
    {Qt::Key_BracketLeft, 0x1A}, {Qt::Key_BraceLeft, 0x1A},
    {Qt::Key_BracketRight, 0x1B}, {Qt::Key_BraceRight, 0x1B},
    {Qt::Key_Return, 0x1C},
    {Qt::Key_Control, 0x1D},
    {Qt::Key_A, 0x1E}, {Qt::Key_S, 0x1F}, {Qt::Key_D, 0x20}, {Qt::Key_F, 0x21},
    {Qt::Key_G, 0x22}, {Qt::Key_H, 0x23}, {Qt::Key_J, 0x24}, {Qt::Key_K, 0x25},
    {Qt::Key_L, 0x26},
    {Qt::Key_Semicolon, 0x27}, {Qt::Key_Colon, 0x27},
    {Qt::Key_Apostrophe, 0x28}, {Qt::Key_QuoteDbl, 0x28},
    {Qt::Key_QuoteLeft, 0x29}, {Qt::Key_AsciiTilde, 0x29},
    {Qt::Key_Shift, 0x2A},
    {Qt::Key_Backslash, 0x2B}, {Qt::Key_Bar, 0x2B},
    {Qt::Key_Z, 0x2C}, {Qt::Key_X, 0x2D}, {Qt::Key_C, 0x2E}, {Qt::Key_V, 0x2F},
    {Qt::Key_B, 0x30}, {Qt::Key_N, 0x31}, {Qt::Key_M, 0x32},
    {Qt::Key_Comma, 0x33}, {Qt::Key_Less, 0x33},
    {Qt::Key_Period, 0x34}, {Qt::Key_Greater, 0x34},
    {Qt::Key_Slash, 0x35}, {Qt::Key_Question, 0x35},
    {Qt::Key_Alt, 0x38},
    {Qt::Key_Space, 0x39},
    {Qt::Key_CapsLock, 0x3A},
    {Qt::Key_F1, 0x3B}, {Qt::Key_F2, 0x3C}, {Qt::Key_F3, 0x3D}, {Qt::Key_F4, 0x3E},
    {Qt::Key_F5, 0x3F}, {Qt::Key_F6, 0x40}, {Qt::Key_F7, 0x41}, {Qt::Key_F8, 0x42},
    {Qt::Key_F9, 0x43}, {Qt::Key_F10, 0x44},
    {Qt::Key_Pause, 0x45},
    {Qt::Key_ScrollLock, 0x46},
    {Qt::Key_F11, 0x57}, {Qt::Key_F12, 0x58},
    {Qt::Key_Enter, 0x11C},
    {Qt::Key_Print, 0x137}, {Qt::Key_SysReq, 0x137},
    {Qt::Key_AltGr, 0x138},
    {Qt::Key_NumLock, 0x145},
    {Qt::Key_Home, 0x147}, {Qt::Key_Up, 0x148}, {Qt::Key_PageUp, 0x149},
    {Qt::Key_Left, 0x14B}, {Qt::Key_Right, 0x14D}, {Qt::Key_End, 0x14F},
    {Qt::Key_Down, 0x150}, {Qt::Key_PageDown, 0x151},
    {Qt::Key_Insert, 0x152}, {Qt::Key_Delete, 0x153},
    {Qt::Key_Meta, 0x15B}, {Qt::Key_Menu, 0x15D},
};

// Keys as the keypad reports them, with NumLock on or off.
constexpr TKeyScan kKeypadKeys[] = {
    {Qt::Key_7, 0x47}, {Qt::Key_Home, 0x47},
    {Qt::Key_8, 0x48}, {Qt::Key_Up, 0x48},
    {Qt::Key_9, 0x49}, {Qt::Key_PageUp, 0x49},
    {Qt::Key_Minus, 0x4A},
    {Qt::Key_4, 0x4B}, {Qt::Key_Left, 0x4B},
    {Qt::Key_5, 0x4C}, {Qt::Key_Clear, 0x4C},
    {Qt::Key_6, 0x4D}, {Qt::Key_Right, 0x4D},
    {Qt::Key_Plus, 0x4E},
    {Qt::Key_1, 0x4F}, {Qt::Key_End, 0x4F},
    {Qt::Key_2, 0x50}, {Qt::Key_Down, 0x50},
    {Qt::Key_3, 0x51}, {Qt::Key_PageDown, 0x51},
    {Qt::Key_0, 0x52}, {Qt::Key_Insert, 0x52},
    {Qt::Key_Period, 0x53}, {Qt::Key_Comma, 0x53}, {Qt::Key_Delete, 0x53},
    {Qt::Key_Asterisk, 0x37},
    {Qt::Key_Slash, 0x135},
    {Qt::Key_Enter, 0x11C},
};

template <size_t N>
int FindScan(const TKeyScan (&Table)[N], int Key)
{
    for (const TKeyScan& k : Table)
        if (k.Key == Key)
            return k.Scan;
    return 0;
}

} // namespace

int ScanCodeFromXKeycode(quint32 Keycode)
{
    if (Keycode < 9)
        return 0;
    const int evdev = static_cast<int>(Keycode) - 8;
    if (evdev == 69) // NumLock: set 1 gives its code to Pause and moves NumLock to the extended set
        return ScanNumLock;
    if ((evdev >= 1 && evdev <= 83) || (evdev >= 86 && evdev <= 88))
        return evdev;
    return FindScan(kEvdevExtended, evdev);
}

int ScanCodeFromQtKey(int Key, Qt::KeyboardModifiers Modifiers)
{
    if (Modifiers & Qt::KeypadModifier) {
        if (const int scan = FindScan(kKeypadKeys, Key))
            return scan;
    }
    return FindScan(kMainKeys, Key);
}

int KeyScanCode(quint32 NativeScanCode, int Key, Qt::KeyboardModifiers Modifiers)
{
    if (NativeScanCode != 0) {
        if (const int scan = ScanCodeFromXKeycode(NativeScanCode))
            return scan;
    }
    return ScanCodeFromQtKey(Key, Modifiers);
}

uint8_t ModifierVkOfScanCode(int ScanCode)
{
    switch (ScanCode) {
    case 0x2A:
        return OrvVk::LShift;
    case 0x36:
        return OrvVk::RShift;
    case 0x1D:
        return OrvVk::LControl;
    case 0x11D:
        return OrvVk::RControl;
    case 0x38:
        return OrvVk::LMenu;
    case 0x138:
        return OrvVk::RMenu;
    default:
        return 0;
    }
}

bool IsNumLockKeypadCode(int ScanCode)
{
    return (ScanCode >= 0x47 && ScanCode <= 0x49) || (ScanCode >= 0x4B && ScanCode <= 0x4D)
        || (ScanCode >= 0x4F && ScanCode <= 0x53);
}

std::string KeyName(int ScanCode)
{
    const int code = ScanCode & 0x1FF;
    const auto it = std::lower_bound(std::begin(kKeyNames), std::end(kKeyNames), code,
                                     [](const TCodeName& n, int c) { return n.Code < c; });
    if (it == std::end(kKeyNames) || it->Code != code)
        return {};
    return it->Name;
}

namespace {

// Windows virtual-key codes of a 102-key US keyboard, sorted by code.
constexpr TKeyScan kVirtualKeys[] = {
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0C, 0x4C}, {0x0D, 0x1C}, {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38},
    {0x13, 0x45}, {0x14, 0x3A}, {0x1B, 0x01}, {0x20, 0x39}, {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F},
    {0x24, 0x47}, {0x25, 0x4B}, {0x26, 0x48}, {0x27, 0x4D}, {0x28, 0x50}, {0x2C, 0x54}, {0x2D, 0x52},
    {0x2E, 0x53}, {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06},
    {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E},
    {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23}, {0x49, 0x17}, {0x4A, 0x24},
    {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10},
    {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D},
    {0x59, 0x15}, {0x5A, 0x2C}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B},
    {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E},
    {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0x35}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E},
    {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57},
    {0x7B, 0x58}, {0x90, 0x45}, {0x91, 0x46}, {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x1D},
    {0xA4, 0x38}, {0xA5, 0x38}, {0xBA, 0x27}, {0xBB, 0x0D}, {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34},
    {0xBF, 0x35}, {0xC0, 0x29}, {0xDB, 0x1A}, {0xDC, 0x2B}, {0xDD, 0x1B}, {0xDE, 0x28}, {0xE2, 0x56},
};

// What the typing keys of the US layout give, plain and shifted, by scan code.
struct TKeyChars {
    int Scan;
    char Plain;
    char Shifted;
};

constexpr TKeyChars kUsChars[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},  {0x06, '5', '%'},
    {0x07, '6', '^'},  {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('},  {0x0B, '0', ')'},
    {0x0C, '-', '_'},  {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'},  {0x12, 'e', 'E'},
    {0x13, 'r', 'R'},  {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'},  {0x17, 'i', 'I'},
    {0x18, 'o', 'O'},  {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},  {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'},  {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
    {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'},  {0x28, '\'', '"'},
    {0x29, '`', '~'},  {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},  {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'},  {0x33, ',', '<'},
    {0x34, '.', '>'},  {0x35, '/', '?'}, {0x56, '\\', '|'},
};

} // namespace

int ScanCodeFromVirtualKey(int Vk) { return FindScan(kVirtualKeys, Vk); }

char UsKeyCharacter(int ScanCode, bool Shift, bool CapsLock)
{
    const int code = ScanCode & 0x1FF;
    for (const TKeyChars& k : kUsChars) {
        if (k.Scan != code)
            continue;
        // Caps Lock shifts the letters only, and Shift undoes it.
        const bool letter = k.Plain >= 'a' && k.Plain <= 'z';
        return (letter ? Shift != CapsLock : Shift) ? k.Shifted : k.Plain;
    }
    return 0;
}
