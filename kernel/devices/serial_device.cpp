// The first serial port: register programming and polled byte transfer.
#include "devices/serial_device.h"

#include "arch/i386/cpu.h"

namespace device {

namespace {
constexpr unsigned short INTERRUPT_ENABLE = COM1 + 1;  // divisor high byte while the latch is open
constexpr unsigned short DIVISOR_LOW = COM1;
constexpr unsigned short DIVISOR_HIGH = COM1 + 1;
constexpr unsigned short FIFO_CONTROL = COM1 + 2;
constexpr unsigned short LINE_CONTROL = COM1 + 3;
constexpr unsigned short MODEM_CONTROL = COM1 + 4;

constexpr unsigned char INTERRUPTS_OFF = 0x00;
constexpr unsigned char DIVISOR_LATCH = 0x80;
constexpr unsigned short BAUD_DIVISOR = 3;       // 115200 / 3 = 38400 baud
constexpr unsigned char LINE_8N1 = 0x03;         // 8 data bits, no parity, 1 stop bit, latch closed
constexpr unsigned char FIFO_ENABLE_CLEAR_14 = 0xC7;  // enable, clear both FIFOs, 14-byte trigger
constexpr unsigned char MODEM_DTR_RTS_OUT2 = 0x0B;

bool line_status(unsigned char bit) { return (inb(LINE_STATUS) & bit) != 0; }
}  // namespace

void serial_initialize() {
    outb(INTERRUPT_ENABLE, INTERRUPTS_OFF);
    outb(LINE_CONTROL, DIVISOR_LATCH);
    outb(DIVISOR_LOW, static_cast<unsigned char>(BAUD_DIVISOR & 0xFF));
    outb(DIVISOR_HIGH, static_cast<unsigned char>(BAUD_DIVISOR >> 8));
    outb(LINE_CONTROL, LINE_8N1);
    outb(FIFO_CONTROL, FIFO_ENABLE_CLEAR_14);
    outb(MODEM_CONTROL, MODEM_DTR_RTS_OUT2);
}

void serial_write_char(char c) {
    while (!line_status(TRANSMITTER_EMPTY)) cpu_pause();
    outb(COM1, static_cast<unsigned char>(c));
}

void serial_write_text(const char* text) {
    if (!text) return;
    for (; *text; ++text) serial_write_char(*text);
}

bool serial_data_ready() { return line_status(DATA_READY); }

char serial_read_char() {
    while (!serial_data_ready()) cpu_pause();
    return static_cast<char>(inb(COM1));
}

}  // namespace device
