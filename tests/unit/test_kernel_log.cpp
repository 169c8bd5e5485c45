// The kernel log ring: wrapping, snapshots, and the sequence-cursor reader.
//
// The log is one piece of static state shared by every test in this program,
// so most tests measure from wherever the log stands when they start. The
// exact counts of a fresh log are checked in a child that re-executes the
// program (death test style "threadsafe"), where the log starts empty.
#include "lib/kernel_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_cpu.h"

namespace {

constexpr unsigned long CAPACITY = lib::KERNEL_LOG_CAPACITY;

// The log's sequence number: a read of everything held leaves the cursor there.
unsigned long log_end() {
    static char sink[CAPACITY];
    unsigned long cursor = 0;
    lib::kernel_log_read(sink, sizeof sink, &cursor);
    return cursor;
}

// Byte i of a recognisable pattern that includes NUL and high bytes.
char pattern(unsigned long i) { return static_cast<char>((i * 7) % 251); }

// Writes bytes `first` .. `first + count - 1` of the pattern.
void write_pattern(unsigned long first, unsigned long count) {
    for (unsigned long i = first; i < first + count; ++i) lib::kernel_log_write_char(pattern(i));
}

std::string pattern_text(unsigned long first, unsigned long count) {
    std::string text;
    for (unsigned long i = first; i < first + count; ++i) text += pattern(i);
    return text;
}

std::string read(unsigned long capacity, unsigned long* cursor) {
    std::string out(capacity, '\0');
    out.resize(lib::kernel_log_read(out.data(), capacity, cursor));
    return out;
}

#define CHILD_CHECK(condition)                                              \
    do {                                                                    \
        if (!(condition)) {                                                 \
            std::fprintf(stderr, "line %d: %s failed\n", __LINE__, #condition); \
            std::exit(1);                                                   \
        }                                                                   \
    } while (0)

// A fresh log fills from its start, then wraps: after 5000 bytes it holds
// 4096, its sequence is 5000, and a reader starting at 0 gets the last 4096.
TEST(KernelLogDeathTest, FreshLogCounts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static char buffer[2 * CAPACITY];
            CHILD_CHECK(lib::kernel_log_snapshot(buffer, sizeof buffer) == 0 && buffer[0] == '\0');
            for (char c : std::string("abc")) lib::kernel_log_write_char(c);
            CHILD_CHECK(lib::kernel_log_snapshot(buffer, sizeof buffer) == 3 && std::string(buffer) == "abc");
            unsigned long cursor = 0;
            CHILD_CHECK(read(CAPACITY, &cursor) == "abc" && cursor == 3);

            write_pattern(3, 5000 - 3);
            CHILD_CHECK(lib::kernel_log_snapshot(buffer, sizeof buffer) == CAPACITY);
            CHILD_CHECK(std::string(buffer, CAPACITY) == pattern_text(5000 - CAPACITY, CAPACITY));
            CHILD_CHECK(buffer[CAPACITY] == '\0');
            cursor = 0;
            CHILD_CHECK(read(2 * CAPACITY, &cursor) == pattern_text(5000 - CAPACITY, CAPACITY));
            CHILD_CHECK(cursor == 5000);
            CHILD_CHECK(read(2 * CAPACITY, &cursor).empty() && cursor == 5000);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A reader that fell behind by more than the ring skips what was overwritten.
TEST(KernelLog, WrapKeepsNewestBytes) {
    const unsigned long start = log_end();
    write_pattern(0, 5000);
    EXPECT_EQ(log_end(), start + 5000);

    char snapshot[2 * CAPACITY];
    ASSERT_EQ(lib::kernel_log_snapshot(snapshot, sizeof snapshot), CAPACITY);
    EXPECT_EQ(std::string(snapshot, CAPACITY), pattern_text(5000 - CAPACITY, CAPACITY));
    EXPECT_EQ(snapshot[CAPACITY], '\0');

    unsigned long cursor = start;
    EXPECT_EQ(read(2 * CAPACITY, &cursor), pattern_text(5000 - CAPACITY, CAPACITY));
    EXPECT_EQ(cursor, start + 5000);
    EXPECT_EQ(read(2 * CAPACITY, &cursor), "");
    EXPECT_EQ(cursor, start + 5000);
}

// A small buffer takes the oldest pending bytes; the cursor walks on in order.
TEST(KernelLog, ReadInPieces) {
    unsigned long cursor = log_end();
    const unsigned long start = cursor;
    write_pattern(0, 100);
    EXPECT_EQ(read(10, &cursor), pattern_text(0, 10));
    EXPECT_EQ(cursor, start + 10);
    EXPECT_EQ(read(25, &cursor), pattern_text(10, 25));
    EXPECT_EQ(read(CAPACITY, &cursor), pattern_text(35, 65));
    EXPECT_EQ(cursor, start + 100);
}

// A cursor ahead of the log (after the 32-bit wrap, or bogus) reads all it holds.
TEST(KernelLog, CursorAheadReadsWholeLog) {
    write_pattern(0, CAPACITY);
    const unsigned long end = log_end();
    for (unsigned long ahead : {1ul, 1000ul, 0x80000000ul}) {
        unsigned long cursor = end + ahead;
        EXPECT_EQ(read(2 * CAPACITY, &cursor), pattern_text(0, CAPACITY)) << "ahead " << ahead;
        EXPECT_EQ(cursor, end);
    }
}

TEST(KernelLog, SnapshotCapacity) {
    write_pattern(0, 50);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(lib::kernel_log_snapshot(buffer, 1), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');

    EXPECT_EQ(lib::kernel_log_snapshot(buffer, 5), 4u);  // the newest 4 and a NUL
    EXPECT_EQ(std::string(buffer, 5), pattern_text(46, 4) + '\0');
    EXPECT_EQ(buffer[5], 'x');
}

TEST(KernelLog, NullAndEmptyArguments) {
    write_pattern(0, 10);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    unsigned long cursor = 0;
    EXPECT_EQ(lib::kernel_log_read(nullptr, 4, &cursor), 0u);
    EXPECT_EQ(lib::kernel_log_read(buffer, 0, &cursor), 0u);
    EXPECT_EQ(lib::kernel_log_read(buffer, 4, nullptr), 0u);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(lib::kernel_log_snapshot(nullptr, 4), 0u);
    EXPECT_EQ(lib::kernel_log_snapshot(buffer, 0), 0u);
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
}

// Each operation leaves the interrupt flag as it found it.
TEST(KernelLog, InterruptStateRestored) {
    char buffer[16];
    for (bool enabled : {true, false}) {
        fake::set_interrupts_enabled(enabled);
        lib::kernel_log_write_char('i');
        EXPECT_EQ(fake::interrupts_enabled(), enabled);
        unsigned long cursor = 0;
        lib::kernel_log_read(buffer, sizeof buffer, &cursor);
        EXPECT_EQ(fake::interrupts_enabled(), enabled);
        lib::kernel_log_snapshot(buffer, sizeof buffer);
        EXPECT_EQ(fake::interrupts_enabled(), enabled);
    }
}

}  // namespace
