// The kernel formatter (__kprintf) and its front end (_kprintf): what reaches
// the kernel log and what the call returns.
#include "lib/kprint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "lib/kernel_log.h"

namespace {

// The log's current sequence number: a read of everything held ends there.
unsigned long log_end() {
    static char sink[lib::KERNEL_LOG_CAPACITY];
    unsigned long cursor = 0;
    lib::kernel_log_read(sink, sizeof sink, &cursor);
    return cursor;
}

struct Output {
    int returned;
    std::string logged;
};

// Runs _kprintf and collects the bytes it appended to the log.
template <typename... Args> Output print(const char* format, Args&&... args) {
    unsigned long cursor = log_end();
    const int returned = _kprintf(format, std::forward<Args>(args)...);
    std::string logged(lib::KERNEL_LOG_CAPACITY, '\0');
    logged.resize(lib::kernel_log_read(logged.data(), logged.size(), &cursor));
    return {returned, logged};
}

void expect_output(const Output& out, const std::string& expected, const char* format) {
    EXPECT_EQ(out.logged, expected) << "format \"" << format << "\"";
    EXPECT_EQ(out.returned, static_cast<int>(expected.size())) << "format \"" << format << "\"";
}

struct WordCase {
    const char* format;
    uint32_t value;
    std::string expected;
};

// Every 32-bit directive over one argument word.
TEST(Kprint, WordDirectives) {
    const WordCase cases[] = {
        {"%x", 255, "FF"},
        {"%x", 0xDEADBEEF, "DEADBEEF"},
        {"%x", 0, "0"},
        {"%b", 5, "101"},
        {"%b", 0, "0"},
        {"%b", 0x80000000, "1" + std::string(31, '0')},
        {"%d", static_cast<uint32_t>(-42), "-42"},
        {"%d", 0x80000000, "-2147483648"},
        {"%d", 2147483647, "2147483647"},
        {"%d", 0, "0"},
        {"%u", 4294967295u, "4294967295"},
        {"%u", 0, "0"},
        {"%c", 'A', "A"},
        {"%c", 0x141, "A"},               // low byte only
        {"%c", 0, std::string(1, '\0')},  // a NUL is still one byte
        {"<%u>", 7, "<7>"},
    };
    for (const WordCase& c : cases) expect_output(print(c.format, c.value), c.expected, c.format);
}

struct WideCase {
    uint64_t value;
    std::string expected;
};

// %e takes two argument words, low word first.
TEST(Kprint, SixtyFourBitHex) {
    const WideCase cases[] = {
        {uint64_t(1) << 32, "100000000"},
        {0, "0"},
        {0xFFFFFFFFFFFFFFFFull, "FFFFFFFFFFFFFFFF"},
        {0x123456789ABCDEFull, "123456789ABCDEF"},
    };
    for (const WideCase& c : cases) expect_output(print("%e", c.value), c.expected, "%e");
    // The argument after a 64-bit one is read from the right place.
    expect_output(print("%e %u", uint64_t(1) << 32, 7u), "100000000 7", "%e %u");
}

TEST(Kprint, Strings) {
    expect_output(print("[%s]", "disk"), "[disk]", "[%s]");
    expect_output(print("[%s]", ""), "[]", "[%s]");
    expect_output(print("%s", static_cast<const char*>(nullptr)), "(null)", "%s");
    // A string argument is not a format.
    expect_output(print("%s|%d", "100%d", -1), "100%d|-1", "%s|%d");
}

struct LiteralCase {
    const char* format;
    std::string expected;
};

// Percent signs: "%%", a trailing '%', and '%' before a non-directive, which
// writes the rest of the format as it stands. The argument 9 is passed to
// every format; only those that expand a directive use it.
TEST(Kprint, PercentAndLiteralFallBack) {
    const LiteralCase cases[] = {
        {"%%", "%"},
        {"100%%", "100%"},
        {"a%%b%%c", "a%b%c"},
        {"%%%d", "%9"},
        {"%%d", "%d"},
        {"%", "%"},
        {"abc%", "abc%"},
        {"%d%", "9%"},
        {"x=%q %d", "x=%q %d"},  // nothing after the unknown letter expands
        {"%ld", "%ld"},          // no length modifiers
        {"%5d", "%5d"},          // no field widths
        {"%d %y %d%%", "9 %y %d%%"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const LiteralCase& c : cases) expect_output(print(c.format, 9), c.expected, c.format);
}

TEST(Kprint, ManyDirectivesAndHighBytes) {
    expect_output(print("[%s] %u/%x %c%b\n", "SMP", 3u, 0x1Fu, 'z', 6u), "[SMP] 3/1F z110\n", "mixed");
    // Bytes above 0x7F go through unchanged (0xFF is not an error).
    expect_output(print("\xff\x80%c", 0xFF), "\xff\x80\xff", "high bytes");
}

// The template forwards references by value, widens bytes and decays arrays.
TEST(Kprint, TemplateForwarding) {
    expect_output(print("no arguments\n"), "no arguments\n", "none");

    unsigned long word = 0xC0FFEE;
    unsigned long& word_ref = word;
    const unsigned long const_word = 10;
    expect_output(print("%x %u", word_ref, const_word), "C0FFEE 10", "references");

    unsigned char byte = 200;
    unsigned char& byte_ref = byte;
    uint8_t high = 0xFF;
    expect_output(print("%u %x %u", byte, byte_ref, high), "200 C8 255", "unsigned bytes");

    signed char small = -5;
    int negative = -7;
    const int& negative_ref = negative;
    expect_output(print("%d %d", small, negative_ref), "-5 -7", "signed");

    char name[16] = "ata0";
    const char label[] = "ZARUD";
    const char* pointer = "ptr";
    expect_output(print("%s %s %s %s", name, label, pointer, "literal"), "ata0 ZARUD ptr literal", "strings");

    uint64_t wide = 0xABCDEF0123ull;
    expect_output(print("%e/%u", wide, 1u), "ABCDEF0123/1", "64-bit reference");
    expect_output(print("%u%c", 42u + 0u, char('!')), "42!", "plain values");
}

}  // namespace
