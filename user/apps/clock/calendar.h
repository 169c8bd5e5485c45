// The clock's calendar arithmetic: leap years, month lengths, weekdays
// (Monday first), the grid of a month, month stepping and the Turkish
// names, plus the texts of the digital line. Plain logic without any call,
// so it also runs on the host.
#pragma once

#include <stdint.h>

namespace calendar {

constexpr uint32_t DAYS_PER_WEEK = 7;
// Six weeks hold every month whatever its first weekday.
constexpr uint32_t GRID_ROWS = 6;
constexpr uint32_t GRID_CELLS = GRID_ROWS * DAYS_PER_WEEK;

// Gregorian: every fourth year, except centuries not divisible by 400.
bool is_leap_year(uint32_t year);
// 28 to 31 for months 1 to 12; 0 for any other month.
uint32_t days_in_month(uint32_t year, uint32_t month);
// 0 Monday, 1 Tuesday ... 6 Sunday, for a Gregorian date (year >= 1,
// month 1 to 12).
uint32_t weekday(uint32_t year, uint32_t month, uint32_t day);

// One month on a Monday-first grid of GRID_CELLS cells.
struct MonthLayout {
    uint32_t year;
    uint32_t month;
    uint32_t first_weekday;  // cell of day 1
    uint32_t day_count;
    uint32_t week_rows;      // grid rows the days use, 4 to 6
};

// The layout of `month` (1 to 12) of `year`.
MonthLayout month_layout(uint32_t year, uint32_t month);
// The day shown in grid cell `cell` (row * 7 + column), 0 for an empty cell.
uint32_t day_at_cell(const MonthLayout& layout, uint32_t cell);

// Moves year and month by `delta` months (either way), keeping month in
// 1 to 12 and the year at 1 or above.
void step_month(uint32_t& year, uint32_t& month, int32_t delta);

// "Ocak" ... "Aralik" for 1 to 12, "" otherwise.
const char* month_name(uint32_t month);
// "Pzt" ... "Paz" for weekdays 0 to 6, "" otherwise.
const char* weekday_abbreviation(uint32_t weekday);
// "Pazartesi" ... "Pazar" for weekdays 0 to 6, "" otherwise.
const char* weekday_name(uint32_t weekday);

// "HH:MM:SS" (two digits each, values taken modulo 100) and its NUL.
constexpr uint32_t TIME_TEXT_SIZE = 9;
void format_time(char (&out)[TIME_TEXT_SIZE], uint32_t hour, uint32_t minute, uint32_t second);
// "D Month YYYY, Weekday", e.g. "5 Mart 2024, Sali", cut to capacity - 1
// characters and NUL-terminated; the length written. Nothing for a
// capacity of 0.
uint32_t format_date(char* out, uint32_t capacity, uint32_t year, uint32_t month, uint32_t day);
// "Month YYYY", e.g. "Mart 2024", cut and terminated as format_date.
uint32_t format_month_title(char* out, uint32_t capacity, uint32_t year, uint32_t month);

}  // namespace calendar
