#pragma once
// Keys as keyboard maps and keyboard files store them: the scan code of the key in
// scan-code set 1, plus 256 for an extended key (the cursor-block Up arrow is 0x148, the
// keypad 8 key 0x48). Qt gives the X keycode (evdev + 8) as the native scan code on
// Linux; when it gives none (synthesised events, the offscreen platform) the key is
// placed by its Qt::Key on a US keyboard. Plain values only, no event classes.

#include <QtCore/qglobal.h>
#include <QtCore/qnamespace.h>

#include <array>
#include <cstdint>
#include <string>

// A key state indexed by virtual-key code: bit 7 of an entry means held down, bit 0
// toggled on (NumLock).
using TKeyState = std::array<uint8_t, 256>;

// The virtual-key codes a key state carries.
namespace OrvVk {
enum : uint8_t {
    Shift = 0x10,
    Control = 0x11,
    Menu = 0x12,
    NumLock = 0x90,
    LShift = 0xA0,
    RShift = 0xA1,
    LControl = 0xA2,
    RControl = 0xA3,
    LMenu = 0xA4,
    RMenu = 0xA5,
};
}

constexpr int ScanExtended = 0x100;
// Scan codes the key handling treats specially.
constexpr int ScanNumLock = 0x145;

// The scan code of an X keycode; 0 for a key that has none.
int ScanCodeFromXKeycode(quint32 Keycode);
// The scan code of a Qt key at its US position; KeypadModifier picks the keypad twin. A
// bare modifier is the left one. 0 for a key that has none.
int ScanCodeFromQtKey(int Key, Qt::KeyboardModifiers Modifiers);
// The scan code of a key event's values: the native code when it names a key, else the
// Qt key.
int KeyScanCode(quint32 NativeScanCode, int Key, Qt::KeyboardModifiers Modifiers);

// The side-specific virtual-key code (OrvVk::LShift ... OrvVk::RMenu) of a Shift, Ctrl
// or Alt key's scan code; 0 for any other key.
uint8_t ModifierVkOfScanCode(int ScanCode);
// A keypad key whose meaning NumLock switches (digits and the decimal point).
bool IsNumLockKeypadCode(int ScanCode);

// The scan code that a US keyboard gives for a Windows virtual-key code, always the
// non-extended one (the Home key's code 36 gives 0x47, the keypad 7 code); 0 when no key
// of a 102-key keyboard has that virtual-key code.
int ScanCodeFromVirtualKey(int Vk);
// The character a key of the US layout types (Shift and Caps Lock as given); 0 for a key
// that types none. Only the low nine bits of the code count.
char UsKeyCharacter(int ScanCode, bool Shift, bool CapsLock);

// The name of the key with this scan code ("Home", "Keypad 8", "F1"), empty when the
// code names no key. Only the low nine bits count, as for a stored code.
std::string KeyName(int ScanCode);
