// Translation of PS/2 scan codes (set 1, as the 8042 delivers them with
// translation on) into the single-byte characters of the keyboard queue.
//
// Characters are ASCII for printable keys, escape, backspace, tab and
// newline; the navigation keys use the codes 0xE0..0xE9 of abi/keys.h. The keypad
// and the grey navigation keys share one entry per key: a code sent after
// the 0xE0 prefix is looked up by its second byte.
#pragma once

#include "abi/keys.h"

namespace device {

// The character of a key press: 0 (no character) for any scan code of 0x80
// or more and for keys without a character (Control, Shift, Alt, Caps Lock,
// the function keys, the lock keys...), else the key's entry in the shifted
// table when `shift` is true and in the unshifted table otherwise.
unsigned char keyboard_translate_scancode(unsigned char scancode, bool shift);

}  // namespace device
