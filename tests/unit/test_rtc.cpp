// The CMOS clock: decoding of BCD and binary, 12- and 24-hour registers and
// the century, range checks, the wait for updates, the agreement of two
// consecutive snapshots, and the index register left behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/rtc.h"
#include "fake_cmos.h"
#include "fake_ports.h"

namespace {

using fake::FakeCmos;

// Two independent bits of status register B choose the encoding and the hour format; with neither
// set the clock is BCD with 12-hour times.
constexpr uint8_t BCD_12H = 0x00, BCD_24H = FakeCmos::MODE_24_HOUR, BINARY_12H = FakeCmos::MODE_BINARY,
                  BINARY_24H = FakeCmos::MODE_BINARY | FakeCmos::MODE_24_HOUR;
// 0xDEAD is far above what a one-byte register can decode to, so an unchanged record cannot be
// mistaken for a result.
const device::RtcDateTime UNTOUCHED = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};

}  // namespace

// Comparison and printing for the expectations (found by argument lookup).
namespace device {
bool operator==(const RtcDateTime& a, const RtcDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}
std::ostream& operator<<(std::ostream& out, const RtcDateTime& t) {
    return out << t.year << '-' << t.month << '-' << t.day << ' ' << t.hour << ':' << t.minute << ':'
               << t.second;
}
}  // namespace device

namespace {

// The fake ports are shared by the whole program, so they are reset both before and after a test.
// The default clock reads 2024-03-15 13:45:30 in BCD, 24-hour form.
class Rtc : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_ports();
        cmos.attach();
        cmos.set_clock(0x24, 0x03, 0x15, 0x13, 0x45, 0x30, BCD_24H);
    }
    void TearDown() override { fake::reset_ports(); }

    // Every register was selected with non-maskable interrupts off, and the
    // last index write restored index 0 with them on.
    void expect_index_restored() {
        EXPECT_EQ(cmos.unmasked_reads(), 0u);
        ASSERT_FALSE(fake::port_writes().empty());
        EXPECT_EQ(fake::port_writes().back(), (fake::PortWrite{0x70, 0x00, 1}));
    }

    FakeCmos cmos;
};

// Two-digit years below 70 belong to the 2000s and the others to the 1900s: 69 gives 2069 and 70
// gives 1970. The range rows use the nearest bad value, such as month 0 and 13 or minute 60.
TEST_F(Rtc, DecodesEveryEncoding) {
    // In 12-hour mode bit 7 of the hour means pm and must be removed before decoding: BCD 0x81 is
    // 1 pm, so 13. Twelve is the special case: 0x92 is noon and stays 12, while 0x12 is midnight
    // and becomes 0. In the last row the BCD bytes are taken as binary, so year 0x24 becomes 36
    // and month 0x12 becomes 18.
    struct Case {
        const char* name;
        uint8_t status_b, year, month, day, hours, minutes, seconds;
        bool valid;
        device::RtcDateTime expected;
    } cases[] = {
        {"bcd 24h", BCD_24H, 0x24, 0x03, 0x15, 0x13, 0x45, 0x30, true, {2024, 3, 15, 13, 45, 30}},
        {"binary 24h", BINARY_24H, 24, 3, 15, 13, 45, 30, true, {2024, 3, 15, 13, 45, 30}},
        {"bcd 12h noon", BCD_12H, 0x24, 0x12, 0x31, 0x92, 0x00, 0x00, true, {2024, 12, 31, 12, 0, 0}},
        {"bcd 12h midnight", BCD_12H, 0x24, 0x01, 0x01, 0x12, 0x59, 0x59, true, {2024, 1, 1, 0, 59, 59}},
        {"bcd 12h 1 pm", BCD_12H, 0x24, 0x06, 0x09, 0x81, 0x07, 0x08, true, {2024, 6, 9, 13, 7, 8}},
        {"bcd 12h 11 am", BCD_12H, 0x24, 0x06, 0x09, 0x11, 0x07, 0x08, true, {2024, 6, 9, 11, 7, 8}},
        {"binary 12h 11 pm", BINARY_12H, 24, 6, 9, 0x80 | 11, 7, 8, true, {2024, 6, 9, 23, 7, 8}},
        {"binary 12h noon", BINARY_12H, 24, 6, 9, 0x80 | 12, 7, 8, true, {2024, 6, 9, 12, 7, 8}},
        {"binary 12h midnight", BINARY_12H, 24, 6, 9, 12, 7, 8, true, {2024, 6, 9, 0, 7, 8}},
        {"24h ignores bit 7", BCD_24H, 0x24, 0x06, 0x09, 0x80 | 0x19, 0x07, 0x08, true, {2024, 6, 9, 19, 7, 8}},
        {"bcd year 69", BCD_24H, 0x69, 0x07, 0x20, 0x20, 0x17, 0x40, true, {2069, 7, 20, 20, 17, 40}},
        {"bcd year 70", BCD_24H, 0x70, 0x01, 0x01, 0x00, 0x00, 0x00, true, {1970, 1, 1, 0, 0, 0}},
        {"bcd year 99", BCD_24H, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59, true, {1999, 12, 31, 23, 59, 59}},
        {"bcd year 00", BCD_24H, 0x00, 0x02, 0x29, 0x00, 0x00, 0x00, true, {2000, 2, 29, 0, 0, 0}},
        {"binary year 69", BINARY_24H, 69, 1, 1, 0, 0, 0, true, {2069, 1, 1, 0, 0, 0}},
        {"binary year 70", BINARY_24H, 70, 1, 1, 0, 0, 0, true, {1970, 1, 1, 0, 0, 0}},
        {"month 0", BCD_24H, 0x24, 0x00, 0x10, 0x10, 0x10, 0x10, false, {2024, 0, 10, 10, 10, 10}},
        {"month 13", BCD_24H, 0x24, 0x13, 0x10, 0x10, 0x10, 0x10, false, {2024, 13, 10, 10, 10, 10}},
        {"day 0", BCD_24H, 0x24, 0x05, 0x00, 0x10, 0x10, 0x10, false, {2024, 5, 0, 10, 10, 10}},
        {"day 32", BINARY_24H, 24, 5, 32, 10, 10, 10, false, {2024, 5, 32, 10, 10, 10}},
        {"hour 24", BCD_24H, 0x24, 0x05, 0x10, 0x24, 0x10, 0x10, false, {2024, 5, 10, 24, 10, 10}},
        {"minute 60", BCD_24H, 0x24, 0x05, 0x10, 0x10, 0x60, 0x10, false, {2024, 5, 10, 10, 60, 10}},
        {"second 60", BINARY_24H, 24, 5, 10, 10, 10, 60, false, {2024, 5, 10, 10, 10, 60}},
        {"bcd read as binary", BINARY_24H, 0x24, 0x12, 0x31, 0x23, 0x59, 0x59, false, {2036, 18, 49, 35, 89, 89}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset detaches the fixture's clock and empties the write list, so that the row's own
        // clock answers and back() below belongs to this read.
        fake::reset_ports();
        FakeCmos clock;
        clock.attach();
        clock.set_clock(c.year, c.month, c.day, c.hours, c.minutes, c.seconds, c.status_b);
        device::RtcDateTime out = UNTOUCHED;
        // A false result here means out of range, and the decoded values are still stored. The
        // timeout tests below differ: there a false result leaves the record alone.
        EXPECT_EQ(device::rtc_read(&out), c.valid);
        EXPECT_EQ(out, c.expected);  // written whether valid or not
        EXPECT_EQ(clock.unmasked_reads(), 0u);
        EXPECT_EQ(fake::port_writes().back(), (fake::PortWrite{0x70, 0x00, 1}));
    }
}

TEST_F(Rtc, NullRecordTouchesNoPort) {
    // The null check comes before any register is selected, so there is no index to restore
    // either.
    EXPECT_FALSE(device::rtc_read(nullptr));
    EXPECT_TRUE(fake::port_writes().empty());
    EXPECT_EQ(cmos.status_a_reads() + cmos.register_reads(), 0u);
}

TEST_F(Rtc, RegistersAreSelectedWithNmiMasked) {
    device::RtcDateTime out = UNTOUCHED;
    ASSERT_TRUE(device::rtc_read(&out));
    // The loop leaves out the last write, which is the restore with bit 7 clear. Writing the bound
    // as i + 1 avoids the wrap that size() - 1 would give for an empty list. The port check also
    // shows that reading the time writes no register data.
    for (size_t i = 0; i + 1 < fake::port_writes().size(); ++i) {
        const fake::PortWrite& w = fake::port_writes()[i];
        EXPECT_EQ(w.port, 0x70);
        EXPECT_TRUE(w.value & 0x80) << "write " << i << " selects 0x" << std::hex << w.value;
    }
    expect_index_restored();
}

TEST_F(Rtc, UpdateFlagThatNeverClearsFailsAfterTheLimit) {
    cmos.set_update_stuck(true);
    device::RtcDateTime out = UNTOUCHED;
    EXPECT_FALSE(device::rtc_read(&out));
    // The limit counts status reads exactly. The next line repeats it as a number, so that a
    // changed constant is noticed.
    EXPECT_EQ(cmos.status_a_reads(), device::RTC_UPDATE_WAIT_LIMIT);
    EXPECT_EQ(cmos.status_a_reads(), 100000u);
    EXPECT_EQ(cmos.register_reads(), 0u);  // no snapshot was taken
    EXPECT_EQ(out, UNTOUCHED);
    // The failing path must restore the index as well, or non-maskable interrupts would stay off.
    expect_index_restored();
}

TEST_F(Rtc, UpdateFlagWaitIsPerSnapshot) {
    // Set for a while, then clear: the read succeeds once the update ends.
    cmos.set_update_reads(5);
    device::RtcDateTime out = UNTOUCHED;
    EXPECT_TRUE(device::rtc_read(&out));
    EXPECT_EQ(out, (device::RtcDateTime{2024, 3, 15, 13, 45, 30}));
    EXPECT_EQ(cmos.status_a_reads(), 5u + 1 + 1);

    // Stuck from the second snapshot on: that wait fails on its own limit.
    fake::reset_ports();
    FakeCmos clock;
    clock.attach();
    // The first clear read lets one snapshot through and then makes the flag stick. The second
    // wait still gets its full limit, hence 1 + the limit. The clock's time is not set because no
    // result is ever decoded.
    clock.on_clear = [](FakeCmos& c) { c.set_update_stuck(true); };
    out = UNTOUCHED;
    EXPECT_FALSE(device::rtc_read(&out));
    EXPECT_EQ(clock.status_a_reads(), 1 + device::RTC_UPDATE_WAIT_LIMIT);
    EXPECT_EQ(out, UNTOUCHED);
    EXPECT_EQ(fake::port_writes().back(), (fake::PortWrite{0x70, 0x00, 1}));
}

TEST_F(Rtc, ReadsUntilTwoConsecutiveSnapshotsAgree) {
    // The clock ticks before each of the first `ticks` snapshots.
    struct Case {
        uint32_t ticks;
        bool valid;
        uint8_t status_b, hours, minutes, seconds;
        device::RtcDateTime expected;
    } cases[] = {
        {0, true, BCD_24H, 0x12, 0x34, 0x56, {2024, 3, 15, 12, 34, 56}},
        {1, true, BCD_24H, 0x12, 0x34, 0x56, {2024, 3, 15, 12, 34, 57}},
        {7, true, BCD_24H, 0x12, 0x34, 0x56, {2024, 3, 15, 12, 35, 3}},
        {7, true, BINARY_12H, 0x80 | 11, 59, 55, {2024, 3, 15, 0, 0, 2}},  // 11:59:55 pm rolls to 12 am
        {8, false, BCD_24H, 0x12, 0x34, 0x56, UNTOUCHED},
        {20, false, BCD_24H, 0x12, 0x34, 0x56, UNTOUCHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks");
        fake::reset_ports();
        FakeCmos clock;
        clock.attach();
        // The date has to be written in the row's encoding; the hours, minutes and seconds in the
        // table are already encoded.
        const bool binary = c.status_b & FakeCmos::MODE_BINARY;
        clock.set_clock(binary ? 24 : 0x24, binary ? 3 : 0x03, binary ? 15 : 0x15, c.hours, c.minutes,
                        c.seconds, c.status_b);
        clock.tick_on_clear(c.ticks);
        device::RtcDateTime out = UNTOUCHED;
        EXPECT_EQ(device::rtc_read(&out), c.valid);
        EXPECT_EQ(out, c.expected);
        // One status read per snapshot: at least two, one more than the
        // ticks, at most eight.
        EXPECT_EQ(clock.status_a_reads(),
                  std::min<uint32_t>(std::max<uint32_t>(c.ticks + 1, 2), device::RTC_MAX_ATTEMPTS));
        EXPECT_EQ(fake::port_writes().back(), (fake::PortWrite{0x70, 0x00, 1}));
    }
}

TEST_F(Rtc, FirstSnapshotIsNeverTakenAsAgreed) {
    // A clock of all zero bytes: the first snapshot has nothing before it to agree with.
    cmos.set_clock(0, 0, 0, 0, 0, 0, 0);
    device::RtcDateTime out = UNTOUCHED;
    EXPECT_FALSE(device::rtc_read(&out));  // month and day 0
    EXPECT_EQ(out, (device::RtcDateTime{2000, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cmos.status_a_reads(), 2u);
    expect_index_restored();
}

TEST_F(Rtc, EverySnapshotByteTakesPartInTheComparison) {
    // One register changes between the first and second snapshots: a third
    // snapshot is needed, and the result is the changed clock.
    struct Case {
        uint8_t index, value;
        device::RtcDateTime expected;
    } cases[] = {
        {FakeCmos::YEAR, 0x25, {2025, 3, 15, 13, 45, 30}},
        {FakeCmos::MONTH, 0x04, {2024, 4, 15, 13, 45, 30}},
        {FakeCmos::DAY, 0x16, {2024, 3, 16, 13, 45, 30}},
        {FakeCmos::HOURS, 0x14, {2024, 3, 15, 14, 45, 30}},
        {FakeCmos::MINUTES, 0x46, {2024, 3, 15, 13, 46, 30}},
        {FakeCmos::SECONDS, 0x31, {2024, 3, 15, 13, 45, 31}},
        {FakeCmos::STATUS_B, BINARY_24H, {2036, 3, 21, 19, 69, 48}},  // same bytes read as binary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "register 0x" << std::hex << int(c.index));
        fake::reset_ports();
        FakeCmos clock;
        clock.attach();
        clock.set_clock(0x24, 0x03, 0x15, 0x13, 0x45, 0x30, BCD_24H);
        int clears = 0;
        // The hook runs when the update flag reads clear, before the registers are read. Changing
        // the register on the second call gives the snapshots old, new, new, so the third is the
        // first that matches the one before it.
        clock.on_clear = [&](FakeCmos& cm) {
            if (++clears == 2) cm.reg(c.index) = c.value;
        };
        device::RtcDateTime out = UNTOUCHED;
        const bool valid = device::rtc_read(&out);
        EXPECT_EQ(valid, c.index != FakeCmos::STATUS_B);  // 69 minutes is out of range
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(clock.status_a_reads(), 3u);
    }
}

}  // namespace
