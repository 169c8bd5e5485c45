// The PS/2 keyboard driver: the line-1 interrupt handler that decodes scan
// codes with their prefixes and modifier keys, and the character queue.
#include "abi/keys.h"
#include "devices/ps2_keyboard.h"

#include <stdint.h>

#include "arch/i386/cpu.h"
#include "interrupts/isr.h"
#include "task/thread.h"

namespace device {

namespace {

constexpr unsigned short DATA_PORT = 0x60;
constexpr unsigned short STATUS_PORT = 0x64;
constexpr unsigned char OUTPUT_FULL = 0x01;

constexpr unsigned char KEYBOARD_VECTOR = 33;
constexpr unsigned short PIC1_DATA = 0x21;
constexpr unsigned char IRQ1_UNMASK = 0xFD;
constexpr unsigned long STALE_BYTE_LIMIT = 32;

constexpr unsigned long QUEUE_SIZE = 128;
constexpr uint8_t QUEUE_MASK = 127;

constexpr unsigned char PREFIX_EXTENDED = 0xE0;
constexpr unsigned char PREFIX_PAUSE = 0xE1;
constexpr unsigned char RELEASE_BIT = 0x80;
constexpr unsigned char CODE_MASK = 0x7F;

constexpr unsigned char SCAN_CONTROL = 0x1D;
constexpr unsigned char SCAN_LEFT_SHIFT = 0x2A;
constexpr unsigned char SCAN_RIGHT_SHIFT = 0x36;
constexpr unsigned char SCAN_ALT = 0x38;
constexpr unsigned char SCAN_CAPS_LOCK = 0x3A;

// Bits of control_keys and alt_keys: the left and the right key.
constexpr uint8_t LEFT_KEY = 1;
constexpr uint8_t RIGHT_KEY = 2;

unsigned char key_queue[QUEUE_SIZE];
uint8_t queue_read = 0;   // advanced only by the readers
uint8_t queue_write = 0;  // advanced only by the interrupt handler
bool shift_pressed = false;
uint8_t control_keys = 0;
uint8_t alt_keys = 0;
bool caps_lock = false;
bool extended_scancode = false;

// Appends a character and wakes the input waiters; a full queue drops the
// new character and keeps the queued ones.
void queue_character(unsigned char c) {
    const uint8_t next = static_cast<uint8_t>((queue_write + 1) & QUEUE_MASK);
    if (next == queue_read) return;
    key_queue[queue_write] = c;
    queue_write = next;
    kernel::thread_wake_input_waiters();
}

// Sets or clears the left or right bit (by the prefix) of a modifier's keys.
void track_modifier(uint8_t& keys, bool released) {
    const uint8_t bit = extended_scancode ? RIGHT_KEY : LEFT_KEY;
    keys = static_cast<uint8_t>(released ? keys & ~bit : keys | bit);
    extended_scancode = false;
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// The character a press of `code` queues with the modifiers as they are, or
// 0 for none: Control with a letter its control code, Control or Alt with
// another printable key nothing, a letter with Caps Lock on the other case.
unsigned char press_character(unsigned char code) {
    const unsigned char c = keyboard_translate_scancode(code, shift_pressed);
    if (control_keys != 0 && is_letter(c)) return abi::key_control(static_cast<char>(c));
    if ((control_keys != 0 || alt_keys != 0) && is_printable(c)) return 0;
    if (caps_lock && is_letter(c)) return static_cast<unsigned char>(c ^ 0x20);
    return c;
}

// One byte per interrupt: prefixes, the modifiers, then the character of a
// press.
void keyboard_irq(kernel::Registers*) {
    if ((inb(STATUS_PORT) & OUTPUT_FULL) == 0) return;
    const unsigned char byte = inb(DATA_PORT);

    if (byte == PREFIX_EXTENDED || byte == PREFIX_PAUSE) {
        extended_scancode = true;
        return;
    }

    const bool released = (byte & RELEASE_BIT) != 0;
    const unsigned char code = byte & CODE_MASK;

    if (code == SCAN_CONTROL) return track_modifier(control_keys, released);
    if (code == SCAN_ALT) return track_modifier(alt_keys, released);
    if (code == SCAN_CAPS_LOCK) {
        if (!released) caps_lock = !caps_lock;
        extended_scancode = false;
        return;
    }

    if (code == SCAN_LEFT_SHIFT || code == SCAN_RIGHT_SHIFT) {
        shift_pressed = !released;
        extended_scancode = false;
        return;
    }

    extended_scancode = false;
    if (released) return;
    const unsigned char c = press_character(code);
    if (c != 0) queue_character(c);
}

}  // namespace

void keyboard_initialize() {
    kernel::interrupt_register(KEYBOARD_VECTOR, keyboard_irq);
    for (unsigned long i = 0; i < STALE_BYTE_LIMIT && (inb(STATUS_PORT) & OUTPUT_FULL) != 0; ++i) {
        inb(DATA_PORT);
    }
    const unsigned char mask = inb(PIC1_DATA);
    outb(PIC1_DATA, static_cast<unsigned char>(mask & IRQ1_UNMASK));
}

int keyboard_peek_char() {
    if (queue_read == queue_write) return -1;
    return key_queue[queue_read];
}

int keyboard_read_char() {
    if (queue_read == queue_write) return -1;
    const unsigned char c = key_queue[queue_read];
    queue_read = static_cast<uint8_t>((queue_read + 1) & QUEUE_MASK);
    return c;
}

}  // namespace device
