// The PS/2 mouse driver: the controller handshakes of the set-up, the
// line-12 interrupt handler that assembles packets, and the event queue.
#include "devices/ps2_mouse.h"

#include "arch/i386/cpu.h"
#include "interrupts/isr.h"
#include "task/thread.h"

namespace device {

namespace {

constexpr unsigned short DATA_PORT = 0x60;
constexpr unsigned short STATUS_PORT = 0x64;
constexpr unsigned char STATUS_OUTPUT_FULL = 0x01;
constexpr unsigned char STATUS_INPUT_FULL = 0x02;
constexpr unsigned char MOUSE_ACK = 0xFA;

constexpr unsigned long POLL_LIMIT = 100000;
constexpr unsigned long STALE_BYTE_LIMIT = 32;

// Controller commands.
constexpr unsigned char ENABLE_AUX_PORT = 0xA8;
constexpr unsigned char READ_CONFIG = 0x20;
constexpr unsigned char WRITE_CONFIG = 0x60;
constexpr unsigned char WRITE_TO_AUX = 0xD4;
constexpr unsigned char CONFIG_AUX_INTERRUPT = 0x02;
constexpr unsigned char CONFIG_AUX_CLOCK_DISABLED = 0x20;

// Mouse commands.
constexpr unsigned char MOUSE_SET_DEFAULTS = 0xF6;
constexpr unsigned char MOUSE_ENABLE_REPORTING = 0xF4;

constexpr unsigned char MOUSE_VECTOR = 44;
constexpr unsigned short PIC1_DATA = 0x21;
constexpr unsigned short PIC2_DATA = 0xA1;
constexpr unsigned char IRQ12_UNMASK = 0xEF;    // line 4 of the secondary
constexpr unsigned char CASCADE_UNMASK = 0xFB;  // line 2 of the primary

// First packet byte: buttons in bits 0..2, bit 3 always set, sign bits of
// dx and dy in bits 4 and 5, overflow bits in bits 6 and 7.
constexpr uint8_t PACKET_BUTTONS = 0x07;
constexpr uint8_t PACKET_ALWAYS_ONE = 0x08;
constexpr uint8_t PACKET_X_SIGN = 0x10;
constexpr uint8_t PACKET_Y_SIGN = 0x20;
constexpr uint8_t PACKET_X_OVERFLOW = 0x40;
constexpr uint8_t PACKET_Y_OVERFLOW = 0x80;

constexpr uint8_t QUEUE_SIZE = 16;

MouseEvent event_queue[QUEUE_SIZE];
uint8_t queue_read = 0;   // advanced only by the reader
uint8_t queue_write = 0;  // advanced only by the interrupt handler
uint8_t packet[3];
uint8_t packet_index = 0;
bool mouse_ready = false;
uint8_t delivered_buttons = 0;

uint8_t next_index(uint8_t index) { return static_cast<uint8_t>((index + 1) % QUEUE_SIZE); }
bool queue_empty() { return queue_read == queue_write; }
bool queue_full() { return next_index(queue_write) == queue_read; }

// True once the controller has taken the last byte written to it.
bool wait_input_empty() {
    for (unsigned long i = 0; i < POLL_LIMIT; ++i) {
        if ((inb(STATUS_PORT) & STATUS_INPUT_FULL) == 0) return true;
    }
    return false;
}

// True once a byte can be read from the data port.
bool wait_output_full() {
    for (unsigned long i = 0; i < POLL_LIMIT; ++i) {
        if ((inb(STATUS_PORT) & STATUS_OUTPUT_FULL) != 0) return true;
    }
    return false;
}

bool controller_command(unsigned char command) {
    if (!wait_input_empty()) return false;
    outb(STATUS_PORT, command);
    return true;
}

bool controller_data(unsigned char data) {
    if (!wait_input_empty()) return false;
    outb(DATA_PORT, data);
    return true;
}

// Sends one byte to the mouse through the controller; true only when the
// mouse acknowledged it.
bool send_mouse_command(unsigned char command) {
    if (!controller_command(WRITE_TO_AUX)) return false;
    if (!controller_data(command)) return false;
    if (!wait_output_full()) return false;
    return inb(DATA_PORT) == MOUSE_ACK;
}

// Movement from a packet's data byte and its sign bit; 0 on overflow.
int32_t packet_movement(uint8_t value, bool negative, bool overflow) {
    if (overflow) return 0;
    return negative ? static_cast<int32_t>(value) - 256 : static_cast<int32_t>(value);
}

// One byte per interrupt; a complete packet becomes a queued event.
//
// The status is tested first. The acknowledgements of the set-up raise
// line 12 while it is still masked; the controller keeps that request and
// delivers it once interrupts are on, when the byte is long gone. Reading
// the data port then returns the last acknowledgement (0xFA) again, which
// would pass for a first packet byte, shift the stream by one byte and turn
// the first real movement into a right-button press.
void mouse_irq(kernel::Registers*) {
    if ((inb(STATUS_PORT) & STATUS_OUTPUT_FULL) == 0) return;
    const uint8_t byte = inb(DATA_PORT);
    if (packet_index == 0 && (byte & PACKET_ALWAYS_ONE) == 0) return;

    packet[packet_index++] = byte;
    if (packet_index < 3) return;
    packet_index = 0;
    if (queue_full()) return;

    const uint8_t flags = packet[0];
    MouseEvent& event = event_queue[queue_write];
    event.dx = packet_movement(packet[1], (flags & PACKET_X_SIGN) != 0, (flags & PACKET_X_OVERFLOW) != 0);
    event.dy = packet_movement(packet[2], (flags & PACKET_Y_SIGN) != 0, (flags & PACKET_Y_OVERFLOW) != 0);
    event.buttons = flags & PACKET_BUTTONS;
    queue_write = next_index(queue_write);
    kernel::thread_wake_input_waiters();
}

}  // namespace

bool mouse_initialize() {
    for (unsigned long i = 0; i < STALE_BYTE_LIMIT && (inb(STATUS_PORT) & STATUS_OUTPUT_FULL) != 0; ++i) {
        inb(DATA_PORT);
    }

    if (!controller_command(ENABLE_AUX_PORT)) return false;

    if (!controller_command(READ_CONFIG)) return false;
    if (!wait_output_full()) return false;
    unsigned char config = inb(DATA_PORT);
    config = static_cast<unsigned char>((config | CONFIG_AUX_INTERRUPT) & ~CONFIG_AUX_CLOCK_DISABLED);
    if (!controller_command(WRITE_CONFIG)) return false;
    if (!controller_data(config)) return false;

    if (!send_mouse_command(MOUSE_SET_DEFAULTS)) return false;
    if (!send_mouse_command(MOUSE_ENABLE_REPORTING)) return false;

    kernel::interrupt_register(MOUSE_VECTOR, mouse_irq);
    outb(PIC2_DATA, static_cast<unsigned char>(inb(PIC2_DATA) & IRQ12_UNMASK));
    outb(PIC1_DATA, static_cast<unsigned char>(inb(PIC1_DATA) & CASCADE_UNMASK));

    mouse_ready = true;
    return true;
}

bool mouse_is_ready() { return mouse_ready; }

bool mouse_read_event(MouseEvent* event) {
    if (event == nullptr || queue_empty()) return false;

    *event = event_queue[queue_read];
    queue_read = next_index(queue_read);
    const bool buttons_changed = event->buttons != delivered_buttons;
    delivered_buttons = event->buttons;

    if (!buttons_changed) {
        while (!queue_empty() && event_queue[queue_read].buttons == event->buttons) {
            event->dx += event_queue[queue_read].dx;
            event->dy += event_queue[queue_read].dy;
            queue_read = next_index(queue_read);
        }
    }
    return true;
}

}  // namespace device
