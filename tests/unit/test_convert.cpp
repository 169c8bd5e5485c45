// Integer to text: lib::signed_itoa, lib::unsigned_itoa, lib::itoa_long_long.
#include "lib/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Selects the conversion the switch in the loop calls. Failure messages print the enumerator as a
// number, so the order here gives 0 for SIGNED, 1 for UNSIGNED and 2 for LONG_LONG.
enum class Kind { SIGNED, UNSIGNED, LONG_LONG };

struct Case {
    Kind kind;
    // The switch narrows this for the 32-bit conversions: uint32_t(-42) is stored as 4294967254,
    // and static_cast<int> turns it back into -42. A failure message prints the stored, unsigned
    // form.
    uint64_t value;  // the argument's bits
    int base;
    std::string expected;
};

TEST(Convert, AllThreeConversions) {
    const Case cases[] = {
        {Kind::SIGNED, 0, 10, "0"},
        {Kind::SIGNED, 7, 10, "7"},
        {Kind::SIGNED, uint32_t(-42), 10, "-42"},
        {Kind::SIGNED, 0x80000000, 10, "-2147483648"},
        {Kind::SIGNED, 0x7FFFFFFF, 10, "2147483647"},
        {Kind::SIGNED, uint32_t(-255), 16, "-FF"},
        {Kind::SIGNED, uint32_t(-5), 2, "-101"},
        {Kind::SIGNED, 35, 36, "Z"},
        {Kind::SIGNED, 36, 36, "10"},
        {Kind::UNSIGNED, 0, 16, "0"},
        {Kind::UNSIGNED, 4294967295u, 10, "4294967295"},
        {Kind::UNSIGNED, 4294967295u, 16, "FFFFFFFF"},
        {Kind::UNSIGNED, 4294967295u, 2, std::string(32, '1')},
        {Kind::UNSIGNED, 5, 2, "101"},
        {Kind::UNSIGNED, 0xABCDEF, 16, "ABCDEF"},
        {Kind::UNSIGNED, 8, 8, "10"},
        {Kind::LONG_LONG, 0, 16, "0"},
        {Kind::LONG_LONG, uint64_t(1) << 32, 16, "100000000"},
        {Kind::LONG_LONG, 0xFFFFFFFFFFFFFFFFull, 10, "18446744073709551615"},
        {Kind::LONG_LONG, 0xFFFFFFFFFFFFFFFFull, 2, std::string(64, '1')},
        {Kind::LONG_LONG, 0xFEDCBA9876543210ull, 16, "FEDCBA9876543210"},
    };
    for (const Case& c : cases) {
        // The longest expected text is 64 binary digits. With its NUL that takes 65 bytes, which
        // leaves room for the guard byte read at index 65.
        char buffer[80];
        // The filler makes both faults visible: a missing terminator leaves no zero byte for
        // memchr to find, and a write past the terminator replaces an 'x'.
        std::memset(buffer, 'x', sizeof buffer);
        switch (c.kind) {
        case Kind::SIGNED: lib::signed_itoa(static_cast<int>(c.value), buffer, c.base); break;
        case Kind::UNSIGNED: lib::unsigned_itoa(static_cast<unsigned int>(c.value), buffer, c.base); break;
        case Kind::LONG_LONG: lib::itoa_long_long(c.value, buffer, c.base); break;
        }
        const std::string where = "kind " + std::to_string(int(c.kind)) + " value " + std::to_string(c.value) +
                                  " base " + std::to_string(c.base);
        // This has to be fatal. Without a NUL, building the std::string on the next line would
        // read past the end of the buffer.
        ASSERT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr) << where;
        EXPECT_EQ(std::string(buffer), c.expected) << where;
        // Exactly the text and its NUL are written.
        EXPECT_EQ(buffer[c.expected.size() + 1], 'x') << where;
    }
}

}  // namespace
