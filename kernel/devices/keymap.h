// Translation of PS/2 scan codes (set 1, as the 8042 delivers them with
// translation on) into the single-byte characters of the keyboard queue.
//
// Characters are ASCII for printable keys, escape, backspace, tab and
// newline; the navigation keys use the codes 0xE0..0xE9 below. The keypad
// and the grey navigation keys share one entry per key: a code sent after
// the 0xE0 prefix is looked up by its second byte.
#pragma once

namespace device {

// Navigation keys, above the ASCII range.
constexpr unsigned char KEY_HOME = 0xE0;
constexpr unsigned char KEY_END = 0xE1;
constexpr unsigned char KEY_UP = 0xE2;
constexpr unsigned char KEY_DOWN = 0xE3;
constexpr unsigned char KEY_LEFT = 0xE4;
constexpr unsigned char KEY_RIGHT = 0xE5;
constexpr unsigned char KEY_PAGEUP = 0xE6;
constexpr unsigned char KEY_PAGEDOWN = 0xE7;
constexpr unsigned char KEY_INSERT = 0xE8;
constexpr unsigned char KEY_DELETE = 0xE9;

// The character of a key press: 0 (no character) for any scan code of 0x80
// or more and for keys without a character (Control, Shift, Alt, Caps Lock,
// the function keys, the lock keys...), else the key's entry in the shifted
// table when `shift` is true and in the unshifted table otherwise.
unsigned char keyboard_translate_scancode(unsigned char scancode, bool shift);

}  // namespace device
