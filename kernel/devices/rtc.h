// The CMOS real-time clock, read by polling: the date and time at boot for
// the log and for the clock call. It never uses the clock's interrupts.
//
// No lock of its own: every caller runs under the kernel lock (or on the
// boot path before other processors run).
#pragma once

#include <stdint.h>

namespace device {

// A calendar date and time of day. The same six 32-bit words, in this
// order, are the record the clock call copies to user programs.
struct RtcDateTime {
    uint32_t year;    // full year, e.g. 2024
    uint32_t month;   // 1 to 12
    uint32_t day;     // 1 to 31
    uint32_t hour;    // 0 to 23
    uint32_t minute;  // 0 to 59
    uint32_t second;  // 0 to 59
};
static_assert(sizeof(RtcDateTime) == 24, "the clock record is six 32-bit words");

// Snapshots taken before giving up on a clock that keeps changing.
constexpr unsigned long RTC_MAX_ATTEMPTS = 8;
// Reads of status A allowed while waiting for an update to end.
constexpr unsigned long RTC_UPDATE_WAIT_LIMIT = 100000;

// Reads the clock into `out`: waits for each update to end, repeats until
// two consecutive snapshots of the registers agree, decodes BCD or binary
// and 12- or 24-hour values, and maps the two-digit year to 1970..2069.
// False for a null `out` (nothing touched), when an update never ends,
// when no two consecutive of RTC_MAX_ATTEMPTS snapshots agree (out left
// unchanged in both cases), or when a decoded field is out of range (out
// written all the same). Leaves the CMOS index at 0 with non-maskable
// interrupts enabled.
bool rtc_read(RtcDateTime* out);

}  // namespace device
