// Host model of the CMOS real-time clock: raw registers, a computed update
// flag and a clock that can tick between a reader's snapshots.
#include "fake_cmos.h"

namespace fake {

namespace {
// BCD holds one decimal digit per nibble: 0x59 becomes 5 * 10 + 9 = 59, and from_number turns 59
// back into 0x59.
uint8_t to_number(uint8_t value, bool binary) {
    return binary ? value : static_cast<uint8_t>((value >> 4) * 10 + (value & 0x0F));
}
uint8_t from_number(uint8_t value, bool binary) {
    return binary ? value : static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}
}  // namespace

FakeCmos::FakeCmos() {
    registers[STATUS_A] = 0x26;
    registers[STATUS_B] = MODE_24_HOUR;
}

void FakeCmos::set_clock(uint8_t year, uint8_t month, uint8_t day, uint8_t hours,
                         uint8_t minutes, uint8_t seconds, uint8_t status_b) {
    registers[YEAR] = year;
    registers[MONTH] = month;
    registers[DAY] = day;
    registers[HOURS] = hours;
    registers[MINUTES] = minutes;
    registers[SECONDS] = seconds;
    registers[STATUS_B] = status_b;
}

void FakeCmos::tick_second() {
    const bool binary = registers[STATUS_B] & MODE_BINARY;
    const bool twelve_hour = !(registers[STATUS_B] & MODE_24_HOUR);
    uint8_t seconds = to_number(registers[SECONDS], binary);
    uint8_t minutes = to_number(registers[MINUTES], binary);
    uint8_t hours_byte = registers[HOURS];
    uint8_t hour = to_number(hours_byte & 0x7F, binary);
    // The remainder maps 12 to 0 before the PM offset is added: 12 AM gives 0, 12 PM gives 12 and
    // 11 PM gives 23.
    if (twelve_hour) hour = hour % 12 + ((hours_byte & HOURS_PM) ? 12 : 0);  // as 0..23

    if (++seconds == 60) {
        seconds = 0;
        if (++minutes == 60) {
            minutes = 0;
            hour = (hour + 1) % 24;
        }
    }
    registers[SECONDS] = from_number(seconds, binary);
    registers[MINUTES] = from_number(minutes, binary);
    if (twelve_hour) {
        // Hours 0 and 12 both show as 12. In BCD, 11:59:59 PM has 0x91 in the hours; it counts as
        // 23, wraps to 0 and is stored as 0x12 with the PM bit clear.
        const uint8_t shown = hour % 12 == 0 ? 12 : hour % 12;
        registers[HOURS] = static_cast<uint8_t>(from_number(shown, binary) | (hour >= 12 ? HOURS_PM : 0));
    } else {
        registers[HOURS] = from_number(hour, binary);
    }
}

uint32_t FakeCmos::read(uint16_t port, int) {
    if (port == INDEX_PORT) return 0xFF;  // the index port is write-only
    if (!(index_value & 0x80)) ++unmasked_read_count;
    const uint8_t index = index_value & 0x7F;
    if (index != STATUS_A) {
        ++register_read_count;
        return registers[index];
    }
    ++status_a_read_count;
    if (update_stuck) return registers[STATUS_A] | UPDATE_IN_PROGRESS;
    // Reads that show the flag return here, so pending ticks and the hook wait: after
    // set_update_reads(2), the third read is the first that can tick.
    if (update_reads_left > 0) {
        --update_reads_left;
        return registers[STATUS_A] | UPDATE_IN_PROGRESS;
    }
    if (ticks_left > 0) {
        --ticks_left;
        tick_second();
    }
    if (on_clear) on_clear(*this);
    // The register is fetched after the hook, so a change the hook makes to status A shows in this
    // answer, except for bit 7, which is masked off.
    return registers[STATUS_A] & ~UPDATE_IN_PROGRESS;
}

void FakeCmos::write(uint16_t port, uint32_t value, int) {
    if (port == INDEX_PORT) {
        // Bit 7 is kept for the unmasked-read count and stripped when a register is selected. The
        // selection holds across data accesses until the next index write.
        index_value = static_cast<uint8_t>(value);
        return;
    }
    const uint8_t index = index_value & 0x7F;
    if (index == STATUS_A) value &= ~UPDATE_IN_PROGRESS;  // the flag is read-only
    registers[index] = static_cast<uint8_t>(value);
}

}  // namespace fake
