// Calendar arithmetic and the Turkish names, without diacritics.
#include "apps/clock/calendar.h"

#include "runtime/text.h"

namespace calendar {

namespace {

constexpr const char* MONTH_NAMES[12] = {"Ocak",   "Subat",   "Mart",  "Nisan", "Mayis", "Haziran",
                                         "Temmuz", "Agustos", "Eylul", "Ekim",  "Kasim", "Aralik"};
// Both weekday tables start on Monday, matching the numbers weekday() returns.
constexpr const char* WEEKDAY_ABBREVIATIONS[7] = {"Pzt", "Sal", "Car", "Per", "Cum", "Cmt", "Paz"};
constexpr const char* WEEKDAY_NAMES[7] = {"Pazartesi", "Sali", "Carsamba", "Persembe", "Cuma", "Cumartesi", "Pazar"};
constexpr uint8_t MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Month offsets of Sakamoto's weekday rule (0 = Sunday).
constexpr uint8_t MONTH_SHIFT[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

// Appends text to out while there is room for it and the NUL.
class Writer {
public:
    // out must have room for capacity characters and outlive the writer, which keeps only the
    // pointer.
    Writer(char* out, uint32_t capacity) : out_(out), capacity_(capacity) {}

    Writer& text(const char* text) {
        while (*text != 0) put(*text++);
        return *this;
    }
    Writer& number(uint32_t value) {
        char digits[dided::DECIMAL_DIGITS_MAX];
        const uint32_t count = dided::format_decimal(digits, value);
        for (uint32_t i = 0; i < count; ++i) put(digits[i]);
        return *this;
    }
    // put() leaves the last place free, so the NUL fits after any cut. The returned length counts
    // the characters stored, not those dropped.
    uint32_t finish() {
        if (capacity_ > 0) out_[used_] = 0;
        return used_;
    }

private:
    void put(char c) {
        // Written as used_ + 1 < capacity_ so that a capacity of 0 stores nothing; capacity_ - 1
        // would wrap around. Once full, the writer drops everything that follows: with capacity 8,
        // "5 Mart 2024" becomes "5 Mart ".
        if (used_ + 1 < capacity_) out_[used_++] = c;
    }

    char* out_;
    uint32_t capacity_;
    uint32_t used_ = 0;
};

}  // namespace

bool is_leap_year(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t days_in_month(uint32_t year, uint32_t month) {
    if (month < 1 || month > 12) return 0;
    // The table holds 28 for February and the leap day is added here: 29 in 2000, but 28 in 1900.
    return MONTH_DAYS[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

uint32_t weekday(uint32_t year, uint32_t month, uint32_t day) {
    // January and February count with the previous year, so a leap day affects only the dates
    // after it.
    const uint32_t y = month < 3 ? year - 1 : year;
    // For 5 March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 5 = 2522, and 2522 % 7 = 2, Tuesday
    // when Sunday is 0.
    const uint32_t sunday_first = (y + y / 4 - y / 100 + y / 400 + MONTH_SHIFT[(month - 1) % 12] + day) % 7;
    // Turns Sunday = 0 into Monday = 0: Tuesday goes from 2 to 1 and Sunday from 0 to 6.
    return (sunday_first + 6) % 7;
}

MonthLayout month_layout(uint32_t year, uint32_t month) {
    MonthLayout layout = {};
    layout.year = year;
    layout.month = month;
    layout.first_weekday = weekday(year, month, 1);
    layout.day_count = days_in_month(year, month);
    // Division rounded up over the empty leading cells and the days. March 2024 starts on a Friday
    // (4) and has 31 days: (4 + 31 + 6) / 7 = 5 rows.
    layout.week_rows = (layout.first_weekday + layout.day_count + DAYS_PER_WEEK - 1) / DAYS_PER_WEEK;
    return layout;
}

// Cells before day 1 and after the last day both give 0. In March 2024, cell 4 is day 1, cell 34
// is day 31 and cell 35 is empty.
uint32_t day_at_cell(const MonthLayout& layout, uint32_t cell) {
    if (cell < layout.first_weekday) return 0;
    const uint32_t day = cell - layout.first_weekday + 1;
    return day <= layout.day_count ? day : 0;
}

void step_month(uint32_t& year, uint32_t& month, int32_t delta) {
    // Months counted from January of year 1; the years of a real clock are
    // far from overflowing this.
    int32_t index = static_cast<int32_t>(year - 1) * 12 + static_cast<int32_t>(month) - 1 + delta;
    // Stops at January of year 1. A negative index would leave a negative remainder, and the month
    // would fall outside 1 to 12.
    if (index < 0) index = 0;
    // One step back from January 2024 gives index 2023 * 12 - 1 = 24275, which is year 2023 and
    // month 12.
    year = static_cast<uint32_t>(index / 12) + 1;
    month = static_cast<uint32_t>(index % 12) + 1;
}

// The range test guards the table index; month 0 would otherwise wrap around to a huge one.
const char* month_name(uint32_t month) { return month >= 1 && month <= 12 ? MONTH_NAMES[month - 1] : ""; }

const char* weekday_abbreviation(uint32_t day) { return day < 7 ? WEEKDAY_ABBREVIATIONS[day] : ""; }

const char* weekday_name(uint32_t day) { return day < 7 ? WEEKDAY_NAMES[day] : ""; }

// The array reference makes the compiler enforce the buffer size. The modulo keeps each field at
// two digits, so the colons at 2 and 5 and the NUL at 8 stay in place.
void format_time(char (&out)[TIME_TEXT_SIZE], uint32_t hour, uint32_t minute, uint32_t second) {
    // Each field is two digits: the hours, minutes and seconds of a clock.
    dided::format_decimal(out, hour % 100, 2);
    out[2] = ':';
    dided::format_decimal(out + 3, minute % 100, 2);
    out[5] = ':';
    dided::format_decimal(out + 6, second % 100, 2);
    out[8] = 0;
}

uint32_t format_date(char* out, uint32_t capacity, uint32_t year, uint32_t month, uint32_t day) {
    Writer writer(out, capacity);
    writer.number(day).text(" ").text(month_name(month)).text(" ").number(year);
    // The weekday is added only for a real month, since weekday() would still return some day for
    // any other.
    if (month >= 1 && month <= 12) writer.text(", ").text(weekday_name(weekday(year, month, day)));
    return writer.finish();
}

uint32_t format_month_title(char* out, uint32_t capacity, uint32_t year, uint32_t month) {
    // The temporary writer lives until the end of the statement, and finish() returns the length
    // by value.
    return Writer(out, capacity).text(month_name(month)).text(" ").number(year).finish();
}

}  // namespace calendar
