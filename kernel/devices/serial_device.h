// The first serial port: a 16550-compatible UART at 0x3F8, programmed for
// 38400 baud, 8 data bits, no parity, one stop bit, FIFOs on, and driven by
// polling (its interrupts stay disabled).
//
// No lock of its own: every caller runs under the kernel lock.
#pragma once

namespace device {

// Data register (transmit/receive; divisor low byte while the latch is open).
constexpr unsigned short COM1 = 0x3F8;
// Line status register and its bits.
constexpr unsigned short LINE_STATUS = 0x3FD;
constexpr unsigned char DATA_READY = 0x01;
constexpr unsigned char TRANSMITTER_EMPTY = 0x20;

// Programs the port: interrupts off, divisor 3 (38400 baud from the 115200
// base), 8N1, FIFOs enabled and cleared with a 14-byte trigger, DTR, RTS
// and OUT2 raised. Called once during bring-up.
void serial_initialize();

// Waits (without a time limit) until the transmitter holding register is
// empty, then sends `c`.
void serial_write_char(char c);

// Sends every byte of the NUL-terminated `text` unchanged (no newline
// translation); nothing for a null pointer or an empty string.
void serial_write_text(const char* text);

// Whether a received byte is waiting in the port.
bool serial_data_ready();

// Waits (without a time limit) for a received byte and returns it.
char serial_read_char();

}  // namespace device
