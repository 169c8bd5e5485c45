// Host models of two small polled devices: a 16550-compatible UART at
// 0x3F8..0x3FF (or another base), and the speaker path (8254 channel 2 on ports 0x42/0x43
// and the gate bits of port 0x61).
//
// FakeUart keeps the registers a driver programs (interrupt enable, line
// control with the divisor latch, divisor, FIFO and modem control), sends
// what is written to the holding register while the latch is closed, and
// shows the holding register busy for a number of line-status reads after
// each byte; a byte written while it is busy counts as an overrun. Received
// bytes are queued and can be made to arrive after a number of status reads.
//
// FakePcSpeaker decodes mode commands and low/high reload loads of channel 2
// and keeps port 0x61, whose low four bits are writable and high four fixed.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "fake_ports.h"

namespace fake {

class FakeUart : public PortDevice {
public:
    static constexpr uint16_t BASE = 0x3F8;
    static constexpr uint32_t BASE_CLOCK = 115200;
    static constexpr uint8_t LSR_DATA_READY = 0x01;
    static constexpr uint8_t LSR_HOLDING_EMPTY = 0x20;
    static constexpr uint8_t LSR_IDLE = 0x40;

    // A UART at `base` (COM1 by default; COM2 is at 0x2F8).
    explicit FakeUart(uint16_t base = BASE) : base(base) {}

    void attach() { attach_ports(base, base + 7, this); }

    // After each transmitted byte the holding register reads busy for the
    // next `reads` line-status reads (default 1).
    void set_transmit_polls(uint32_t reads) { transmit_polls = reads; }
    // Queues a received byte.
    void receive(uint8_t byte) { received.push_back(byte); }
    // `byte` arrives after `reads` more line-status reads.
    void receive_after(uint32_t reads, uint8_t byte) { pending_byte = byte, pending_reads = reads, pending = true; }

    uint8_t interrupt_enable() const { return ier; }
    uint8_t line_control() const { return lcr; }
    uint8_t modem_control() const { return mcr; }
    uint8_t fifo_control() const { return fcr; }  // the last value written
    uint16_t divisor() const { return divisor_latch; }
    uint32_t baud() const { return divisor_latch ? BASE_CLOCK / divisor_latch : 0; }
    // Times each FIFO was cleared through the FIFO control register.
    uint32_t receive_fifo_clears() const { return rx_clears; }
    uint32_t transmit_fifo_clears() const { return tx_clears; }
    // Bytes sent, in order.
    const std::string& transmitted() const { return sent; }
    uint32_t overruns() const { return overrun_count; }
    uint32_t line_status_reads() const { return lsr_reads; }
    size_t receive_queue() const { return received.size(); }

    uint32_t read(uint16_t port, int size) override;
    void write(uint16_t port, uint32_t value, int size) override;

private:
    bool latch_open() const { return lcr & 0x80; }

    uint16_t base;
    uint8_t ier = 0, lcr = 0, mcr = 0, fcr = 0, scratch = 0;
    uint16_t divisor_latch = 0;
    uint32_t transmit_polls = 1, busy_reads_left = 0;
    std::deque<uint8_t> received;
    bool pending = false;
    uint8_t pending_byte = 0;
    uint32_t pending_reads = 0;
    std::string sent;
    uint32_t rx_clears = 0, tx_clears = 0, overrun_count = 0, lsr_reads = 0;
};

class FakePcSpeaker : public PortDevice {
public:
    static constexpr uint16_t CHANNEL2_PORT = 0x42;
    static constexpr uint16_t MODE_PORT = 0x43;
    static constexpr uint16_t CONTROL_PORT = 0x61;

    // Port 0x61 starts as `control`.
    explicit FakePcSpeaker(uint8_t control = 0x20) : port_b(control) {}

    void attach() {
        attach_ports(CHANNEL2_PORT, MODE_PORT, this);
        attach_ports(CONTROL_PORT, CONTROL_PORT, this);
    }

    // Channel 2's operating mode (bits 1-3 of its last command), whether it
    // counts in BCD, and its last fully loaded reload value (0 until loaded).
    uint8_t mode() const { return channel_mode; }
    bool bcd() const { return channel_bcd; }
    uint32_t reload() const { return reload_value; }
    // Complete reload loads since construction.
    uint32_t loads() const { return load_count; }
    // Data bytes written to channel 2 outside a low/high access sequence.
    uint32_t protocol_errors() const { return error_count; }
    uint8_t control() const { return port_b; }
    uint32_t control_writes() const { return port_b_writes; }
    // The speaker sounds a square wave: gate and data bits on, channel 2 in
    // mode 3 with a loaded reload.
    bool sounding() const { return (port_b & 0x03) == 0x03 && channel_mode == 3 && load_count > 0; }
    // The tone in Hz while sounding (a reload of 0 counts 65536).
    uint32_t tone_hz() const { return 1193180 / (reload_value ? reload_value : 65536); }

    uint32_t read(uint16_t port, int size) override;
    void write(uint16_t port, uint32_t value, int size) override;

private:
    uint8_t port_b;
    uint8_t channel_mode = 0;
    bool channel_bcd = false;
    uint8_t access = 0;       // 3 = low byte then high byte
    bool expect_high = false;
    uint8_t low_byte = 0;
    uint32_t reload_value = 0, load_count = 0, error_count = 0, port_b_writes = 0;
};

}  // namespace fake
