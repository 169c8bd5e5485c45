// The CMOS real-time clock: consistent register snapshots and their decoding.
#include "devices/rtc.h"

#include "arch/i386/cpu.h"

namespace device {

namespace {
constexpr unsigned short CMOS_INDEX = 0x70;
constexpr unsigned short CMOS_DATA = 0x71;
constexpr unsigned char NMI_DISABLE = 0x80;  // OR-ed into the index while a register is selected

constexpr unsigned char REGISTER_SECONDS = 0x00;
constexpr unsigned char REGISTER_MINUTES = 0x02;
constexpr unsigned char REGISTER_HOURS = 0x04;
constexpr unsigned char REGISTER_DAY = 0x07;
constexpr unsigned char REGISTER_MONTH = 0x08;
constexpr unsigned char REGISTER_YEAR = 0x09;
constexpr unsigned char REGISTER_STATUS_A = 0x0A;
constexpr unsigned char REGISTER_STATUS_B = 0x0B;

constexpr unsigned char STATUS_A_UPDATE_IN_PROGRESS = 0x80;
constexpr unsigned char STATUS_B_24_HOUR = 0x02;
constexpr unsigned char STATUS_B_BINARY = 0x04;
constexpr unsigned char HOURS_PM = 0x80;
constexpr unsigned char HOURS_VALUE = 0x7F;

constexpr uint32_t CENTURY_PIVOT = 70;  // two-digit years from 70 on are 19xx

// The clock registers as read in one pass.
struct Snapshot {
    uint8_t year, month, day, hours, minutes, seconds, status_b;
    bool operator==(const Snapshot&) const = default;
};

uint8_t read_register(unsigned char index) {
    outb(CMOS_INDEX, static_cast<unsigned char>(index | NMI_DISABLE));
    return inb(CMOS_DATA);
}

// Polls status A until no update is in progress; false after the limit.
bool wait_for_update_end() {
    for (unsigned long reads = 0; reads < RTC_UPDATE_WAIT_LIMIT; ++reads)
        if (!(read_register(REGISTER_STATUS_A) & STATUS_A_UPDATE_IN_PROGRESS)) return true;
    return false;
}

Snapshot take_snapshot() {
    Snapshot s;
    s.year = read_register(REGISTER_YEAR);
    s.month = read_register(REGISTER_MONTH);
    s.day = read_register(REGISTER_DAY);
    s.hours = read_register(REGISTER_HOURS);
    s.minutes = read_register(REGISTER_MINUTES);
    s.seconds = read_register(REGISTER_SECONDS);
    s.status_b = read_register(REGISTER_STATUS_B);
    return s;
}

// Takes snapshots until two consecutive ones agree; false if an update never
// ends or RTC_MAX_ATTEMPTS snapshots differ pairwise.
bool read_stable_snapshot(Snapshot* result) {
    Snapshot previous{};
    for (unsigned long attempt = 0; attempt < RTC_MAX_ATTEMPTS; ++attempt) {
        if (!wait_for_update_end()) return false;
        const Snapshot current = take_snapshot();
        if (attempt > 0 && current == previous) {
            *result = current;
            return true;
        }
        previous = current;
    }
    return false;
}

uint32_t decode(uint8_t value, bool binary) {
    if (binary) return value;
    return (value & 0x0F) + 10u * (value >> 4);
}

bool decode_snapshot(const Snapshot& s, RtcDateTime* out) {
    const bool binary = (s.status_b & STATUS_B_BINARY) != 0;
    const uint32_t two_digit_year = decode(s.year, binary);
    out->year = two_digit_year >= CENTURY_PIVOT ? 1900 + two_digit_year : 2000 + two_digit_year;
    out->month = decode(s.month, binary);
    out->day = decode(s.day, binary);
    uint32_t hour = decode(static_cast<uint8_t>(s.hours & HOURS_VALUE), binary);
    if (!(s.status_b & STATUS_B_24_HOUR)) hour = hour % 12 + ((s.hours & HOURS_PM) ? 12 : 0);
    out->hour = hour;
    out->minute = decode(s.minutes, binary);
    out->second = decode(s.seconds, binary);
    return out->month >= 1 && out->month <= 12 && out->day >= 1 && out->day <= 31 &&
           out->hour <= 23 && out->minute <= 59 && out->second <= 59;
}
}  // namespace

bool rtc_read(RtcDateTime* out) {
    if (!out) return false;
    Snapshot snapshot;
    bool valid = read_stable_snapshot(&snapshot);
    if (valid) valid = decode_snapshot(snapshot, out);
    outb(CMOS_INDEX, 0);  // index 0, non-maskable interrupts enabled again
    return valid;
}

}  // namespace device
