// Host model of the CMOS real-time clock behind ports 0x70 (index) and
// 0x71 (data).
//
// The model holds the 128 CMOS registers as raw bytes, so a test states the
// clock exactly as hardware would present it (BCD or binary per status B
// bit 2, 12- or 24-hour per bit 1, PM in bit 7 of the hours). Status A's
// update-in-progress flag (bit 7) is computed on each read: it can show for
// a number of reads and then clear, or never clear. Each read of status A
// that finds the flag clear is the moment a reader starts its snapshot; the
// model can let the clock tick one second at such moments, or call a hook
// there, so the time changes between snapshots. It counts what it saw.
#pragma once

#include <cstdint>
#include <functional>

#include "fake_ports.h"

namespace fake {

class FakeCmos : public PortDevice {
public:
    static constexpr uint16_t INDEX_PORT = 0x70;
    static constexpr uint16_t DATA_PORT = 0x71;
    static constexpr uint8_t SECONDS = 0x00, MINUTES = 0x02, HOURS = 0x04, DAY = 0x07,
                             MONTH = 0x08, YEAR = 0x09, STATUS_A = 0x0A, STATUS_B = 0x0B;
    static constexpr uint8_t UPDATE_IN_PROGRESS = 0x80;  // status A
    static constexpr uint8_t MODE_24_HOUR = 0x02;        // status B
    static constexpr uint8_t MODE_BINARY = 0x04;         // status B
    static constexpr uint8_t HOURS_PM = 0x80;

    // Registers zeroed but for status A (0x26, the usual divider and rate)
    // and status B (0x02: BCD, 24-hour); no update in progress.
    FakeCmos();

    void attach() { attach_ports(INDEX_PORT, DATA_PORT, this); }

    // Raw register access (index 0..127).
    uint8_t& reg(uint8_t index) { return registers[index & 0x7F]; }
    // Sets the six time registers and status B to raw bytes.
    void set_clock(uint8_t year, uint8_t month, uint8_t day, uint8_t hours, uint8_t minutes,
                   uint8_t seconds, uint8_t status_b);

    // The update flag shows on the next `reads` reads of status A, then clears.
    void set_update_reads(uint32_t reads) { update_reads_left = reads; }
    // The update flag shows on every read of status A while `on`.
    void set_update_stuck(bool on) { update_stuck = on; }
    // The next `count` status-A reads that find the flag clear first advance
    // the clock by one second (see tick_second).
    void tick_on_clear(uint32_t count) { ticks_left = count; }
    // Called at each status-A read that finds the flag clear, after any tick
    // and before the value is answered; the hook may change registers or the
    // update flag (which then shows from the next read on).
    std::function<void(FakeCmos&)> on_clear;

    // Advances the time by one second, carrying into minutes and hours (the
    // date stays), in the encoding and hour mode that status B selects.
    void tick_second();

    uint32_t status_a_reads() const { return status_a_read_count; }
    // Data-port reads of registers other than status A.
    uint32_t register_reads() const { return register_read_count; }
    // Data-port reads made while the selected index did not have bit 7 set
    // (non-maskable interrupts enabled while a register is selected).
    uint32_t unmasked_reads() const { return unmasked_read_count; }
    // The last byte written to the index port.
    uint8_t index_byte() const { return index_value; }

    uint32_t read(uint16_t port, int size) override;
    void write(uint16_t port, uint32_t value, int size) override;

private:
    uint8_t registers[128] = {};
    uint8_t index_value = 0;
    uint32_t update_reads_left = 0;
    bool update_stuck = false;
    uint32_t ticks_left = 0;
    uint32_t status_a_read_count = 0, register_read_count = 0, unmasked_read_count = 0;
};

}  // namespace fake
