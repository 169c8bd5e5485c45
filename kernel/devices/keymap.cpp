// The two scan-code tables of the keyboard, indexed by the scan code
// without its release bit. Keys that give no character hold 0.
#include "devices/keymap.h"

namespace device {

namespace {

constexpr unsigned long KEYMAP_SIZE = 128;
using abi::KEY_DELETE;
using abi::KEY_DOWN;
using abi::KEY_END;
using abi::KEY_HOME;
using abi::KEY_INSERT;
using abi::KEY_LEFT;
using abi::KEY_PAGEDOWN;
using abi::KEY_PAGEUP;
using abi::KEY_RIGHT;
using abi::KEY_UP;
constexpr unsigned char ESC = abi::KEY_ESCAPE;
constexpr unsigned char BS = abi::KEY_BACKSPACE;
constexpr unsigned char TAB = abi::KEY_TAB;
constexpr unsigned char NL = abi::KEY_ENTER;

// Rows of sixteen codes. Zeros in rows 0x10..0x3F are Control (0x1D),
// left Shift (0x2A), right Shift (0x36), Alt (0x38), Caps Lock (0x3A) and
// F1 to F5 (0x3B..0x3F); in row 0x40 F6 to F10 (0x40..0x44), Num Lock
// (0x45) and Scroll Lock (0x46). Nothing from 0x54 on gives a character.
const unsigned char normal_map[KEYMAP_SIZE] = {
    /* 0x00 */ 0, ESC, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', BS, TAB,
    /* 0x10 */ 'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', NL, 0, 'a', 's',
    /* 0x20 */ 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0, '\\', 'z', 'x', 'c', 'v',
    /* 0x30 */ 'b', 'n', 'm', ',', '.', '/', 0, '*', 0, ' ', 0, 0, 0, 0, 0, 0,
    /* 0x40 */ 0, 0, 0, 0, 0, 0, 0, KEY_HOME, KEY_UP, KEY_PAGEUP, '-', KEY_LEFT, '5', KEY_RIGHT, '+', KEY_END,
    /* 0x50 */ KEY_DOWN, KEY_PAGEDOWN, KEY_INSERT, KEY_DELETE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

const unsigned char shifted_map[KEYMAP_SIZE] = {
    /* 0x00 */ 0, ESC, '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', BS, TAB,
    /* 0x10 */ 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', NL, 0, 'A', 'S',
    /* 0x20 */ 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0, '|', 'Z', 'X', 'C', 'V',
    /* 0x30 */ 'B', 'N', 'M', '<', '>', '?', 0, '*', 0, ' ', 0, 0, 0, 0, 0, 0,
    /* 0x40 */ 0, 0, 0, 0, 0, 0, 0, KEY_HOME, KEY_UP, KEY_PAGEUP, '-', KEY_LEFT, '5', KEY_RIGHT, '+', KEY_END,
    /* 0x50 */ KEY_DOWN, KEY_PAGEDOWN, KEY_INSERT, KEY_DELETE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

}  // namespace

unsigned char keyboard_translate_scancode(unsigned char scancode, bool shift) {
    if (scancode >= KEYMAP_SIZE) return 0;
    return shift ? shifted_map[scancode] : normal_map[scancode];
}

}  // namespace device
