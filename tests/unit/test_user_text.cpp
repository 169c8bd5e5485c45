// The runtime's text routines: the one decimal conversion and the number,
// time and date formats every user program shares.
#include <gtest/gtest.h>

#include <stdint.h>

#include <cstring>
#include <string>

#include "runtime/text.h"

namespace {

// width is a minimum, not a limit: 123 at width 2 stays "123", while 5 at width 4 becomes "0005".
// Padding ends at 20 characters, the length of the largest uint64_t, so 9 at width 25 gives 19
// zeros and a 9.
struct DecimalCase {
    uint64_t value;
    uint32_t width;
    const char* expected;
};

TEST(UserText, DecimalDigitsWithLeadingZeros) {
    const DecimalCase cases[] = {
        {0, 1, "0"},       {0, 0, "0"},      {7, 2, "07"},     {42, 2, "42"},
        {123, 2, "123"},   {2026, 4, "2026"}, {5, 4, "0005"},  {4294967295u, 1, "4294967295"},
        {18446744073709551615ull, 1, "18446744073709551615"},  {9, 25, "00000000000000000009"},
    };
    for (const DecimalCase& c : cases) {
        char out[dided::DECIMAL_DIGITS_MAX + 1] = {};
        const uint32_t count = dided::format_decimal(out, c.value, c.width);
        // The string is built from the returned count, so this check does not depend on a
        // terminator in out.
        EXPECT_EQ(std::string(out, count), c.expected) << c.value << " width " << c.width;
        dided::Text text;
        text.add_padded(c.value, c.width);
        EXPECT_STREQ(text.data(), c.expected);
    }
}

TEST(UserText, CopyTextCutsToTheCapacityAndAlwaysEnds) {
    // The capacity includes the terminator: "abcdef" in 4 leaves room for "abc", and a capacity of
    // 1 holds only the empty string.
    const struct {
        const char* text;
        uint32_t capacity;
        const char* expected;
    } cases[] = {{"abc", 8, "abc"}, {"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"abc", 1, ""}, {"", 5, ""}};
    for (const auto& c : cases) {
        char out[8];
        // Filling with 'x' makes both a missing terminator and a write past the capacity visible.
        std::memset(out, 'x', sizeof out);
        // The result is the length stored, not the length of the source: "abcdef" in 4 returns 3.
        EXPECT_EQ(dided::copy_text(out, c.capacity, c.text), std::strlen(c.expected)) << c.text << " in " << c.capacity;
        EXPECT_STREQ(out, c.expected);
        for (uint32_t i = c.capacity; i < sizeof out; ++i) EXPECT_EQ(out[i], 'x') << "wrote past the capacity";
    }
}

TEST(UserText, SignedAndUnsignedUseTheSameDigits) {
    dided::Text text;
    // 4000000000 does not fit a signed 32-bit integer, so a detour through one would print a
    // negative number.
    text.add_unsigned(0u).add(' ').add(-12L).add(' ').add(345).add(' ').add_unsigned(4000000000u);
    EXPECT_STREQ(text.data(), "0 -12 345 4000000000");
}

TEST(UserText, TimeAndDate) {
    struct Case {
        // Year, month, day, hour, minute, second; add_time takes the last three, add_date_time the
        // whole array.
        uint32_t date[6];
        const char* time;
        const char* date_time;
    };
    const Case cases[] = {
        {{2026, 1, 2, 3, 4, 5}, "03:04:05", "2026-01-02 03:04:05"},
        {{1999, 12, 31, 23, 59, 59}, "23:59:59", "1999-12-31 23:59:59"},
        {{2000, 10, 10, 0, 0, 0}, "00:00:00", "2000-10-10 00:00:00"},
    };
    for (const Case& c : cases) {
        dided::Text time;
        time.add_time(c.date[3], c.date[4], c.date[5]);
        EXPECT_STREQ(time.data(), c.time);
        dided::Text full;
        full.add_date_time(c.date);
        EXPECT_STREQ(full.data(), c.date_time);
    }
}

}  // namespace
