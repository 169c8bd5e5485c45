// Host models of the 16550 UART and of the speaker's timer channel and gate.
#include "fake_uart.h"

namespace fake {

// Keeps device registers as plain fields and moves device time forward only through port accesses:
// each line-status read counts down the busy transmitter and the delay of a pending byte, so a
// polling driver makes progress without a clock. Ports are decoded as offsets from the base, and
// while the latch is open offsets 0 and 1 reach the divisor instead of data and interrupt enable.
// The speaker model turns port writes into a mode, a reload value and gate bits.
uint32_t FakeUart::read(uint16_t port, int) {
    switch (port - base) {
    case 0:
        if (latch_open()) return divisor_latch & 0xFF;
        if (received.empty()) return 0;
        {
            const uint8_t byte = received.front();
            received.pop_front();
            return byte;
        }
    case 1: return latch_open() ? divisor_latch >> 8 : ier;
    case 2: return (fcr & 0x01) ? 0xC1 : 0x01;  // no interrupt pending, FIFOs as enabled
    case 3: return lcr;
    case 4: return mcr;
    case 5: {
        ++lsr_reads;
        // After receive_after(2, b), two reads count down and the third queues the byte. The
        // status is built afterwards, so that third read already reports data ready.
        if (pending) {
            if (pending_reads == 0) {
                received.push_back(pending_byte);
                pending = false;
            } else {
                --pending_reads;
            }
        }
        uint8_t status = received.empty() ? 0 : LSR_DATA_READY;
        // With the default of one poll, the first status read after a byte shows the transmitter
        // busy and the second shows it empty.
        if (busy_reads_left > 0) --busy_reads_left;
        else status |= LSR_HOLDING_EMPTY | LSR_IDLE;
        return status;
    }
    case 6: return 0xB0;  // carrier detect, data set ready, clear to send
    default: return scratch;
    }
}

void FakeUart::write(uint16_t port, uint32_t value, int) {
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (port - base) {
    case 0:
        if (latch_open()) {
            // Each half keeps the other byte, so they may be written in either order: low 0x0C and
            // high 0x00 give 12, or 9600 baud.
            divisor_latch = static_cast<uint16_t>((divisor_latch & 0xFF00) | byte);
        } else {
            // An overrunning byte is still added to the sent text and starts the busy count again.
            if (busy_reads_left > 0) ++overrun_count;
            sent.push_back(static_cast<char>(byte));
            busy_reads_left = transmit_polls;
        }
        break;
    case 1:
        if (latch_open()) divisor_latch = static_cast<uint16_t>((divisor_latch & 0x00FF) | (byte << 8));
        else ier = byte & 0x0F;
        break;
    case 2:
        fcr = byte;
        if (byte & 0x02) {
            received.clear();
            ++rx_clears;
        }
        if (byte & 0x04) ++tx_clears;
        break;
    case 3: lcr = byte; break;
    case 4: mcr = byte & 0x1F; break;
    case 7: scratch = byte; break;
    default: break;  // line and modem status are read-only
    }
}

uint32_t FakePcSpeaker::read(uint16_t port, int) {
    if (port == CONTROL_PORT) return port_b;
    return 0xFF;  // counter read-back is not modelled
}

void FakePcSpeaker::write(uint16_t port, uint32_t value, int) {
    const uint8_t byte = static_cast<uint8_t>(value);
    if (port == CONTROL_PORT) {
        ++port_b_writes;
        port_b = static_cast<uint8_t>((port_b & 0xF0) | (byte & 0x0F));
        return;
    }
    if (port == MODE_PORT) {
        // The command 0xB6 selects channel 2, low then high access (3), mode 3 and binary
        // counting.
        if ((byte >> 6) != 2) return;  // another channel
        const uint8_t access_bits = (byte >> 4) & 0x03;
        if (access_bits == 0) return;  // counter latch command
        access = access_bits;
        channel_mode = (byte >> 1) & 0x07;
        if (channel_mode >= 6) channel_mode -= 4;  // modes 6 and 7 are 2 and 3
        channel_bcd = byte & 0x01;
        // A new command drops a half-finished load, so the next data byte is taken as the low one.
        expect_high = false;
        return;
    }
    if (port != CHANNEL2_PORT) return;
    if (access != 3) {
        ++error_count;
        return;
    }
    if (!expect_high) {
        low_byte = byte;
        expect_high = true;
    } else {
        // The reload value changes only when both bytes are in: 0xA9 then 0x04 gives 1193, a tone
        // of 1000 Hz.
        reload_value = static_cast<uint32_t>(low_byte | (byte << 8));
        ++load_count;
        expect_high = false;
    }
}

}  // namespace fake
