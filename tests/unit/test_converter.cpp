// The unit converter without its window: its tables, the typed value, and
// exact conversions in every category, temperature offsets and the decimal
// and binary data sizes included.
#include <gtest/gtest.h>

#include <string>

#include "apps/calculator/decimal.h"
#include "apps/unit_converter/convert.h"

using namespace converter;

namespace {

// Checks the unit tables, then sends typed text through describe, which returns an error, a scaled
// value and an exactness flag and also writes a printable line. Rows name their units, and
// unit_index turns the names into the indexes describe expects. Values are integers scaled by S,
// so 30.48 is held as 30480000. The last test skips the text and calls convert directly.
constexpr int64_t S = decimal::SCALE;

// These numbers index category() and must follow the order of the expected table in the first
// test.
enum : uint32_t { LENGTH, MASS, TEMPERATURE, DATA };

// A missing name fails the test without ending it. The 99 returned lies beyond the longest table
// of eight units, so it cannot pass for a real unit.
uint32_t unit_index(uint32_t group, const char* name) {
    const Category& c = category(group);
    for (uint32_t i = 0; i < c.count; ++i)
        if (std::string(c.units[i].name) == name) return i;
    ADD_FAILURE() << "no unit " << name;
    return 99;
}

TEST(Converter, TablesListTheUnitsInOrder) {
    const struct {
        const char* name;
        const char* units;
    } expected[CATEGORY_COUNT] = {
        {"Uzunluk", "mm cm m km inch foot mile"},
        {"Kutle", "g kg ton ounce pound"},
        {"Sicaklik", "Celsius Fahrenheit Kelvin"},
        {"Veri boyutu", "bit byte KB MB GB KiB MiB GiB"},
    };
    for (uint32_t g = 0; g < CATEGORY_COUNT; ++g) {
        const Category& c = category(g);
        std::string names;
        // Joining the names with single spaces lets one comparison cover their spelling, their
        // order and their number.
        for (uint32_t i = 0; i < c.count; ++i) names += (i ? " " : "") + std::string(c.units[i].name);
        EXPECT_STREQ(c.name, expected[g].name);
        EXPECT_EQ(names, expected[g].units);
        EXPECT_LE(c.count, MAX_UNITS);
        // Temperature alone carries this flag; the last test reads it to leave out a value too
        // large for an offset.
        EXPECT_EQ(c.absolute, g == TEMPERATURE);
    }
    // An index past the end yields the data category. Comparing addresses proves it is the same
    // object and not an equal one.
    EXPECT_EQ(&category(CATEGORY_COUNT + 3), &category(DATA));
}

TEST(Converter, ConvertsExactlyAcrossCategories) {
    const struct {
        uint32_t group;
        const char* from;
        const char* to;
        const char* typed;
        const char* line;
        // False when the result had to be rounded to six decimals, even down to nothing, as in 1
        // byte = 0 GiB. Rounding of the typed text does not count: 0.0000004 becomes 0 before the
        // conversion, and the row still expects true.
        bool exact;
    } cases[] = {
        {LENGTH, "inch", "m", "1", "1 inch = 0.0254 m", true},
        {LENGTH, "inch", "cm", "12", "12 inch = 30.48 cm", true},
        {LENGTH, "mile", "km", "1", "1 mile = 1.609344 km", true},
        {LENGTH, "mile", "foot", "1", "1 mile = 5280 foot", true},
        {LENGTH, "foot", "inch", "1", "1 foot = 12 inch", true},
        {LENGTH, "m", "inch", "1", "1 m = 39.370079 inch", false},  // 39.3700787...
        {LENGTH, "km", "mm", "2.5", "2.5 km = 2500000 mm", true},
        {LENGTH, "cm", "mm", "-3", "-3 cm = -30 mm", true},
        {MASS, "pound", "kg", "1", "1 pound = 0.453592 kg", false},  // 0.45359237
        {MASS, "pound", "ounce", "1", "1 pound = 16 ounce", true},
        {MASS, "kg", "pound", "1", "1 kg = 2.204623 pound", false},
        {MASS, "ounce", "g", "1", "1 ounce = 28.349523 g", false},   // 28.349523125
        {MASS, "ton", "kg", "1.5", "1.5 ton = 1500 kg", true},
        {MASS, "g", "ton", "1", "1 g = 0.000001 ton", true},
        {TEMPERATURE, "Celsius", "Fahrenheit", "100", "100 Celsius = 212 Fahrenheit", true},
        {TEMPERATURE, "Celsius", "Fahrenheit", "-40", "-40 Celsius = -40 Fahrenheit", true},
        {TEMPERATURE, "Fahrenheit", "Celsius", "98.6", "98.6 Fahrenheit = 37 Celsius", true},
        {TEMPERATURE, "Fahrenheit", "Celsius", "1", "1 Fahrenheit = -17.222222 Celsius", false},
        {TEMPERATURE, "Fahrenheit", "Kelvin", "32", "32 Fahrenheit = 273.15 Kelvin", true},
        {TEMPERATURE, "Fahrenheit", "Kelvin", "-459.67", "-459.67 Fahrenheit = 0 Kelvin", true},
        {TEMPERATURE, "Kelvin", "Celsius", "0", "0 Kelvin = -273.15 Celsius", true},
        {TEMPERATURE, "Kelvin", "Fahrenheit", "0", "0 Kelvin = -459.67 Fahrenheit", true},
        {TEMPERATURE, "Celsius", "Kelvin", "-273.15", "-273.15 Celsius = 0 Kelvin", true},
        {DATA, "GiB", "bit", "1", "1 GiB = 8589934592 bit", true},
        {DATA, "GiB", "MB", "1", "1 GiB = 1073.741824 MB", true},
        {DATA, "GB", "MiB", "1", "1 GB = 953.674316 MiB", false},  // 953.67431640625
        {DATA, "KiB", "byte", "1", "1 KiB = 1024 byte", true},
        {DATA, "KB", "byte", "1", "1 KB = 1000 byte", true},
        {DATA, "MiB", "KiB", "3", "3 MiB = 3072 KiB", true},
        {DATA, "bit", "byte", "12", "12 bit = 1.5 byte", true},
        {DATA, "byte", "GiB", "1", "1 byte = 0 GiB", false},
        {DATA, "GB", "GiB", "1000", "1000 GB = 931.322575 GiB", false},
        // The typed value: spaces around it, a sign, a decimal comma.
        {LENGTH, "inch", "cm", "  12  ", "12 inch = 30.48 cm", true},
        {LENGTH, "m", "cm", "+1,25", "1.25 m = 125 cm", true},
        {LENGTH, "m", "mm", "0.0000004", "0 m = 0 mm", true},
    };
    for (const auto& c : cases) {
        const Category& group = category(c.group);
        char line[96];
        const Conversion result =
            describe(group, unit_index(c.group, c.from), unit_index(c.group, c.to), c.typed, line, sizeof line);
        EXPECT_EQ(result.error, Error::none) << c.line;
        // The line shows the value as parsed, not as typed: "+1,25" comes back as "1.25".
        EXPECT_STREQ(line, c.line);
        EXPECT_EQ(result.exact, c.exact) << c.line;
    }
}

TEST(Converter, ReportsInvalidValuesOverflowAndTemperaturesBelowZeroKelvin) {
    const std::string too_long(80, '1');
    const struct {
        uint32_t group;
        // Plain indexes are used here so that a row can ask for unit 7 of the seven lengths, one
        // past the last.
        uint32_t from, to;
        const char* typed;
        Error error;
    } cases[] = {
        {LENGTH, 0, 1, "", Error::invalid_number},
        {LENGTH, 0, 1, "   ", Error::invalid_number},
        {LENGTH, 0, 1, "abc", Error::invalid_number},
        {LENGTH, 0, 1, "-", Error::invalid_number},
        {LENGTH, 0, 1, "1.2.3", Error::invalid_number},
        {LENGTH, 0, 1, "1 2", Error::invalid_number},
        {LENGTH, 0, 1, "1e3", Error::invalid_number},
        {LENGTH, 0, 1, "--1", Error::invalid_number},
        {LENGTH, 0, 1, too_long.c_str(), Error::invalid_number},
        {LENGTH, 0, 7, "1", Error::invalid_number},  // no such unit
        {LENGTH, 0, 1, "99999999999999", Error::overflow},
        {LENGTH, 3, 0, "9223372036854", Error::overflow},     // km -> mm
        {DATA, 7, 0, "1073741824", Error::overflow},          // GiB -> bit
        {TEMPERATURE, 0, 2, "9223372036854.5", Error::overflow},
        {TEMPERATURE, 0, 2, "-273.150001", Error::below_absolute_zero},
        {TEMPERATURE, 1, 0, "-460", Error::below_absolute_zero},
        {TEMPERATURE, 2, 0, "-0.000001", Error::below_absolute_zero},
    };
    // The overflow rows fail at different steps. 99999999999999 is already too large once scaled
    // by a million, while 9223372036854 still fits in 64 bits and fails only when km become mm.
    // 1073741824 GiB is 2^63 bits, one more than a signed 64-bit integer holds even before
    // scaling.
    for (const auto& c : cases) {
        // The prefilled "x" shows that describe replaces the line on failure too, with the message
        // for the error.
        char line[64] = "x";
        const Conversion result = describe(category(c.group), c.from, c.to, c.typed, line, sizeof line);
        EXPECT_EQ(result.error, c.error) << c.typed;
        EXPECT_STREQ(line, error_message(c.error)) << c.typed;
    }
    EXPECT_STREQ(error_message(Error::invalid_number), "Gecersiz sayi");
    EXPECT_STREQ(error_message(Error::overflow), "Tasma hatasi");
    EXPECT_STREQ(error_message(Error::below_absolute_zero), "Mutlak sifirin altinda");

    // A short buffer cuts the line and still ends it.
    char small[8];
    // Units 4 and 1 are inch and cm, so the value is 30.48 scaled. It stays complete although the
    // text is cut to seven characters and a NUL.
    EXPECT_EQ(describe(category(LENGTH), 4, 1, "12", small, sizeof small).value, 30480000);
    EXPECT_STREQ(small, "12 inch");
}

TEST(Converter, EveryUnitConvertsToItselfUnchanged) {
    // Zero, the smallest step, 42.000001, and the largest whole number whose scaled form fits in
    // 64 bits.
    const int64_t values[] = {0, 1, 42 * S + 1, 9223372036854LL * S};
    for (uint32_t g = 0; g < CATEGORY_COUNT; ++g) {
        const Category& c = category(g);
        for (uint32_t u = 0; u < c.count; ++u)
            for (int64_t value : values) {
                if (c.absolute && value > 9000000000000LL * S) continue;  // the offset would overflow
                const Conversion result = convert(c, u, u, value);
                EXPECT_EQ(result.error, Error::none) << c.units[u].name;
                EXPECT_EQ(result.value, value) << c.units[u].name;
                // Rounding on the way through another unit would show here: 0.000001 mm is far
                // below the smallest step in metres.
                EXPECT_TRUE(result.exact) << c.units[u].name;
            }
    }
}

}  // namespace
