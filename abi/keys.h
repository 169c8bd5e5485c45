// The characters of the keyboard queue, as the input calls hand them to
// programs: one byte per key press. Printable keys give their ASCII code;
// the keys below give these codes. Shared by the kernel's keymap and every
// user program, so that a key has one number everywhere.
#pragma once

#include <stdint.h>

namespace abi {

// Keys with an ASCII control character.
constexpr uint8_t KEY_BACKSPACE = 0x08;
constexpr uint8_t KEY_TAB = 0x09;
constexpr uint8_t KEY_ENTER = 0x0A;  // newline; also keypad Enter
constexpr uint8_t KEY_RETURN = 0x0D;  // carriage return (Control+M)
constexpr uint8_t KEY_ESCAPE = 0x1B;

// Navigation keys, above the ASCII range.
constexpr uint8_t KEY_HOME = 0xE0;
constexpr uint8_t KEY_END = 0xE1;
constexpr uint8_t KEY_UP = 0xE2;
constexpr uint8_t KEY_DOWN = 0xE3;
constexpr uint8_t KEY_LEFT = 0xE4;
constexpr uint8_t KEY_RIGHT = 0xE5;
constexpr uint8_t KEY_PAGEUP = 0xE6;
constexpr uint8_t KEY_PAGEDOWN = 0xE7;
constexpr uint8_t KEY_INSERT = 0xE8;
constexpr uint8_t KEY_DELETE = 0xE9;

// Control held with a letter gives the letter's control code: 1 for A to
// 26 for Z, whatever Shift and Caps Lock say. `letter` is 'a'..'z' or
// 'A'..'Z'.
constexpr uint8_t key_control(char letter) {
    return static_cast<uint8_t>((letter >= 'a' ? letter - 'a' : letter - 'A') + 1);
}
constexpr uint8_t KEY_CONTROL_C = key_control('c');  // interrupts the terminal's program
constexpr uint8_t KEY_CONTROL_D = key_control('d');  // end of input
constexpr uint8_t KEY_CONTROL_L = key_control('l');  // clears the console
constexpr uint8_t KEY_CONTROL_O = key_control('o');  // opens (the notepad)
constexpr uint8_t KEY_CONTROL_S = key_control('s');  // saves (the notepad)
static_assert(KEY_CONTROL_C == 0x03 && KEY_CONTROL_D == 0x04 && KEY_CONTROL_L == 0x0C);
static_assert(key_control('A') == 1 && key_control('z') == 26);

}  // namespace abi
