// device::AtaPioDisk against the ATA channel model: identification and its
// refusals, the 28-bit and buffer limits, the register protocol of reads and
// writes with the flush after every write, and the status poll.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "devices/ata_pio.h"
#include "fake_ata.h"
#include "fake_ports.h"

namespace {

using device::AtaPioDisk;
using fake::FakeAta;
using fake::PortWrite;

// Google Test builds a new fixture for each test, so every test starts with an uninitialised disk
// and a model of its own. Only the fake ports, reached through free functions, outlive a test.
class AtaPio : public ::testing::Test {
protected:
    void SetUp() override {
        // The ports are cleared before the model attaches and again in TearDown, so writes
        // recorded by one test cannot show up in the expected lists of another.
        fake::reset_ports();
        ata.attach();
    }
    void TearDown() override {
        // This check runs after every test but covers only the fixture's model. The models built
        // inside the refusal loop are not checked for protocol errors.
        EXPECT_EQ(ata.protocol_errors(), 0u);
        fake::reset_ports();
    }

    // Port writes of the command block (the control port is never written).
    std::vector<PortWrite> writes() const { return fake::port_writes(); }

    // With 64 sectors the valid addresses are 0 to 63. Tests that need a larger disk raise only
    // the reported count.
    FakeAta ata{64};
    AtaPioDisk disk;
};

TEST_F(AtaPio, IdentifiesTheMasterDisk) {
    EXPECT_FALSE(disk.is_ready());
    EXPECT_EQ(disk.sector_count(), 0u);
    ASSERT_TRUE(disk.initialize());
    EXPECT_TRUE(disk.is_ready());
    EXPECT_EQ(disk.sector_count(), 64u);
    // Each entry is port, value and width in bytes. 0xE0 selects the master in LBA mode with
    // address bits 24 to 27 zero, and 0xEC is IDENTIFY DEVICE. The comparison covers order, so the
    // command must come last.
    const std::vector<PortWrite> expected = {
        {0x1F6, 0xE0, 1}, {0x1F2, 0, 1}, {0x1F3, 0, 1}, {0x1F4, 0, 1}, {0x1F5, 0, 1}, {0x1F7, 0xEC, 1}};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(ata.identifies(), 1u);
}

struct RefusalCase {
    const char* name;
    // Runs after the model is attached and before initialize(), so it decides what identification
    // meets.
    std::function<void(FakeAta&)> setup;
    bool quick;  // refused without polling up to the limit
};

TEST_F(AtaPio, RefusesWhatIsNotAReadyAtaDisk) {
    const RefusalCase cases[] = {
        {"floating bus", [](FakeAta& a) { a.set_presence(FakeAta::Presence::Floating); }, true},
        {"empty channel", [](FakeAta& a) { a.set_presence(FakeAta::Presence::Empty); }, true},
        {"ATAPI signature", [](FakeAta& a) { a.set_signature(0x14, 0xEB); }, true},
        {"SATA signature", [](FakeAta& a) { a.set_signature(0x3C, 0xC3); }, true},
        {"identify error", [](FakeAta& a) { a.set_identify_error(true); }, true},
        {"zero sectors", [](FakeAta& a) { a.set_reported_sectors(0); }, true},
        {"busy for ever", [](FakeAta& a) { a.set_stuck_busy(true); }, false},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps one case's settings out of the next. It takes the place
        // of the fixture's model on the freshly reset ports.
        FakeAta model(64);
        fake::reset_ports();
        model.attach();
        c.setup(model);
        AtaPioDisk d;
        EXPECT_FALSE(d.initialize());
        EXPECT_FALSE(d.is_ready());
        // The bound of 600 leaves room for the 256 words of an identify block, since a zero sector
        // count is known only once that data has been read.
        if (c.quick) EXPECT_LT(model.accesses(), 600u);
        else EXPECT_GT(model.accesses(), AtaPioDisk::WAIT_LIMIT);
        // Nothing reaches the ports once the disk is not ready.
        const uint32_t before = model.accesses();
        // Identification may have left writes behind, so they are dropped first. The access count
        // is compared as well, because a port read leaves no entry in the write list.
        fake::clear_port_writes();
        uint8_t sector[512] = {};
        EXPECT_FALSE(d.read_sector(0, sector));
        EXPECT_FALSE(d.write_sector(0, sector));
        EXPECT_EQ(model.accesses(), before);
        EXPECT_TRUE(fake::port_writes().empty());
    }
}

TEST_F(AtaPio, UsesOnlyThe28BitCount) {
    ata.set_reported_sectors(0x0FFFFFFF);
    // 0x100000000 does not fit in 32 bits and would be cut to 0, while 0x0FFFFFFF is the largest
    // 28-bit value. A mix-up of the two counts therefore shows.
    ata.set_lba48_sectors(0x100000000ull);
    ASSERT_TRUE(disk.initialize());
    EXPECT_EQ(disk.sector_count(), 0x0FFFFFFFu);
}

TEST_F(AtaPio, WritesThenReadsBackThroughTheDataPort) {
    ASSERT_TRUE(disk.initialize());
    uint8_t out[512];
    // Neighbouring bytes differ, so swapped halves of a word show: bytes 0 and 1 are 3 and 10,
    // which makes the first word 0x0A03.
    for (int i = 0; i < 512; ++i) out[i] = uint8_t(i * 7 + 3);
    fake::clear_port_writes();
    ASSERT_TRUE(disk.write_sector(5, out));
    EXPECT_EQ(std::memcmp(&ata.disk()[5 * 512], out, 512), 0);
    EXPECT_EQ(ata.flushes(), 1u);
    EXPECT_FALSE(ata.unflushed());

    // Drive select, one sector at LBA 5, WRITE SECTORS, 256 words low byte first, FLUSH CACHE.
    std::vector<PortWrite> expected = {
        {0x1F6, 0xE0, 1}, {0x1F2, 1, 1}, {0x1F3, 5, 1}, {0x1F4, 0, 1}, {0x1F5, 0, 1}, {0x1F7, 0x30, 1}};
    for (int i = 0; i < 256; ++i) expected.push_back({0x1F0, uint32_t(out[2 * i] | out[2 * i + 1] << 8), 2});
    expected.push_back({0x1F7, 0xE7, 1});
    EXPECT_EQ(writes(), expected);

    uint8_t in[512] = {};
    // Clearing here leaves only the read's own writes. The list below has no data port entry and
    // no flush, because a read only takes data in.
    fake::clear_port_writes();
    ASSERT_TRUE(disk.read_sector(5, in));
    EXPECT_EQ(std::memcmp(in, out, 512), 0);
    const std::vector<PortWrite> read_expected = {
        {0x1F6, 0xE0, 1}, {0x1F2, 1, 1}, {0x1F3, 5, 1}, {0x1F4, 0, 1}, {0x1F5, 0, 1}, {0x1F7, 0x20, 1}};
    EXPECT_EQ(writes(), read_expected);
}

TEST_F(AtaPio, EveryWriteEndsWithAFlush) {
    ASSERT_TRUE(disk.initialize());
    uint8_t sector[512] = {1, 2, 3};
    for (uint32_t lba = 0; lba < 10; ++lba) {
        ASSERT_TRUE(disk.write_sector(lba, sector));
        // Checked after each write, so one flush at the end of the series would not pass.
        EXPECT_FALSE(ata.unflushed());
    }
    EXPECT_EQ(ata.sectors_written(), 10u);
    EXPECT_EQ(ata.flushes(), 10u);
}

TEST_F(AtaPio, SpreadsTheLbaOverTheTaskFile) {
    // The raised count lets the address past the driver's own range check, so that the registers
    // get written at all.
    ata.set_reported_sectors(0x0FFFFFFF);
    ASSERT_TRUE(disk.initialize());
    fake::clear_port_writes();
    uint8_t sector[512];
    // The medium holds 64 sectors, so the model rejects the command; the registers still show the address.
    EXPECT_FALSE(disk.read_sector(0x0ABCDEF1, sector));
    // 0x0ABCDEF1 is split from the bottom: F1, DE and BC go to the three address ports, and the
    // top four bits, A, join 0xE0 to give 0xEA.
    const std::vector<PortWrite> expected = {
        {0x1F6, 0xEA, 1}, {0x1F2, 1, 1}, {0x1F3, 0xF1, 1}, {0x1F4, 0xDE, 1}, {0x1F5, 0xBC, 1}, {0x1F7, 0x20, 1}};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(ata.last_lba(), 0x0ABCDEF1u);
}

TEST_F(AtaPio, RefusesAddressesAndBuffersWithoutTouchingThePorts) {
    ata.set_reported_sectors(0x20000000);  // more than 28 bits can address
    ASSERT_TRUE(disk.initialize());
    uint8_t sector[512] = {};
    // The addresses from 0x10000000 up lie inside the reported disk, whose last sector is
    // 0x1FFFFFFF, so the 28-bit limit has to refuse them. The null cases use sector 0, which
    // leaves the pointer as the only reason.
    struct Case {
        const char* name;
        std::function<bool()> call;
    } cases[] = {
        {"read at the 28-bit limit", [&] { return disk.read_sector(0x10000000, sector); }},
        {"write at the 28-bit limit", [&] { return disk.write_sector(0x10000000, sector); }},
        {"read past the limit", [&] { return disk.read_sector(0x1FFFFFFF, sector); }},
        {"read into null", [&] { return disk.read_sector(0, nullptr); }},
        {"write from null", [&] { return disk.write_sector(0, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = ata.accesses();
        fake::clear_port_writes();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(ata.accesses(), before);
        EXPECT_TRUE(fake::port_writes().empty());
    }
}

TEST_F(AtaPio, StopsAtTheSectorCount) {
    ASSERT_TRUE(disk.initialize());
    uint8_t sector[512] = {};
    EXPECT_TRUE(disk.read_sector(63, sector));
    const uint32_t before = ata.accesses();
    EXPECT_FALSE(disk.read_sector(64, sector));
    EXPECT_FALSE(disk.write_sector(64, sector));
    EXPECT_EQ(ata.accesses(), before);
}

TEST_F(AtaPio, FailsAtOnceOnErrorOrDeviceFault) {
    ASSERT_TRUE(disk.initialize());
    uint8_t sector[512] = {};
    // 0x51 has the error bit set and 0x60 the device fault bit. Neither has busy or data request,
    // so a poll that waited only for data would run to its limit.
    for (uint8_t status : {uint8_t(0x51), uint8_t(0x60)}) {
        SCOPED_TRACE(status);
        ata.set_failure_status(status);
        uint32_t before = ata.accesses();
        ata.fail_read(1);
        EXPECT_FALSE(disk.read_sector(1, sector));
        // 40 is far below the 256 words of a sector, so a failed command must stop before any full
        // transfer.
        EXPECT_LT(ata.accesses() - before, 40u);
        before = ata.accesses();
        ata.fail_write(1);
        EXPECT_FALSE(disk.write_sector(1, sector));
        EXPECT_LT(ata.accesses() - before, 40u);
        // The next command succeeds again.
        EXPECT_TRUE(disk.read_sector(1, sector));
    }
    EXPECT_EQ(ata.sectors_written(), 0u);
}

TEST_F(AtaPio, WaitsForBusyAndDataRequest) {
    // Set before initialize(), so identification has to wait out the busy polls too.
    ata.set_busy_polls(500);
    ASSERT_TRUE(disk.initialize());
    EXPECT_EQ(disk.sector_count(), 64u);
    uint8_t out[512], in[512];
    std::memset(out, 0x5A, sizeof out);
    ASSERT_TRUE(disk.write_sector(9, out));
    ASSERT_TRUE(disk.read_sector(9, in));
    EXPECT_EQ(std::memcmp(in, out, 512), 0);
    EXPECT_TRUE(disk.wait_ready(false));
    EXPECT_FALSE(disk.wait_ready(true));  // no command pending: never any data
}

TEST_F(AtaPio, SettlesOnTheAlternateStatus) {
    ASSERT_TRUE(disk.initialize());
    const uint32_t before = ata.accesses();
    disk.io_delay();
    // Four status reads take about 400 ns on real hardware, the time a drive may need before its
    // status is valid.
    EXPECT_EQ(ata.accesses() - before, 4u);
    // The six writes are those of initialize(), which were not cleared.
    EXPECT_TRUE(fake::port_writes().size() == 6u);  // io_delay writes nothing
}

}  // namespace
