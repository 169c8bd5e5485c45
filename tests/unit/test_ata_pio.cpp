// device::AtaPioDisk against the ATA channel model: identification and its
// refusals, the 28-bit and buffer limits, the register protocol of reads and
// writes with the flush after every write, the status poll, multi-sector
// reads (READ MULTIPLE and the single-sector fallback) and the four IDE
// positions with the probe over them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "devices/ata_pio.h"
#include "fake_ata.h"
#include "fake_ports.h"

namespace {

using device::AtaPioDisk;
using fake::FakeAta;
using fake::FakeAtaChannel;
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

// A medium whose every byte tells its sector and offset.
void fill_pattern(FakeAta& model) {
    for (size_t i = 0; i < model.disk().size(); ++i) model.disk()[i] = uint8_t(i * 31 + (i >> 9) * 7);
}

// Runs of sectors through each way a drive answers multiple mode: the same
// bytes always arrive; the commands used and their count tell the way.
TEST_F(AtaPio, ReadsRunsOfSectorsWithReadMultipleOrOneSectorAtATime) {
    struct Case {
        const char* name;
        uint8_t limit;        // word 47
        bool refuse_set;      // SET MULTIPLE aborted
        bool forget;          // the drive leaves multiple mode after identification
        uint32_t mode;        // the driver's multiple count after initialize
        uint32_t set_commands, multiple_commands_per_8, single_reads_per_8;
    } cases[] = {
        {"offers 16", 16, false, false, 8, 1, 1, 0},
        {"offers 8", 8, false, false, 8, 1, 1, 0},
        {"offers 4: too few", 4, false, false, 0, 0, 0, 8},
        {"offers none", 0, false, false, 0, 0, 0, 8},
        {"refuses SET MULTIPLE", 16, true, false, 0, 1, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAta model(64);
        fake::reset_ports();
        model.attach();
        fill_pattern(model);
        model.set_multiple_limit(c.limit);
        model.set_refuse_multiple(c.refuse_set);
        AtaPioDisk d;
        ASSERT_TRUE(d.initialize());
        EXPECT_EQ(d.multiple_sectors(), c.mode);
        EXPECT_EQ(model.commands(0xC6), c.set_commands);
        EXPECT_EQ(model.multiple_mode(), c.mode);
        // Whole blocks, a short run, a run of a block and a bit, one sector.
        for (uint32_t first : {0u, 8u, 56u}) {
            for (uint32_t count : {8u, 3u, 11u, 1u}) {
                if (first + count > 64) continue;
                SCOPED_TRACE(testing::Message() << first << "+" << count);
                std::vector<uint8_t> in(count * 512, 0xEE);
                const uint32_t multiples = model.commands(0xC4), singles = model.commands(0x20);
                ASSERT_TRUE(d.read_sectors(first, count, in.data()));
                EXPECT_EQ(std::memcmp(in.data(), &model.disk()[first * 512], in.size()), 0);
                const uint32_t blocks = (count + 7) / 8;
                EXPECT_EQ(model.commands(0xC4) - multiples, blocks * c.multiple_commands_per_8);
                EXPECT_EQ(model.commands(0x20) - singles, c.single_reads_per_8 ? count : 0u);
            }
        }
        EXPECT_EQ(model.protocol_errors(), 0u);
    }
}

TEST_F(AtaPio, ReadMultipleProtocolAndItsFallback) {
    ata.set_multiple_limit(16);
    fill_pattern(ata);
    fake::clear_port_writes();
    ASSERT_TRUE(disk.initialize());
    // After IDENTIFY: select the drive, 8 sectors per block, SET MULTIPLE.
    std::vector<PortWrite> expected = {
        {0x1F6, 0xE0, 1}, {0x1F2, 0, 1}, {0x1F3, 0, 1}, {0x1F4, 0, 1}, {0x1F5, 0, 1}, {0x1F7, 0xEC, 1},
        {0x1F6, 0xE0, 1}, {0x1F2, 8, 1}, {0x1F7, 0xC6, 1}};
    EXPECT_EQ(writes(), expected);

    fake::clear_port_writes();
    uint8_t in[8 * 512];
    ASSERT_TRUE(disk.read_sectors(16, 8, in));
    expected = {{0x1F6, 0xE0, 1}, {0x1F2, 8, 1}, {0x1F3, 16, 1}, {0x1F4, 0, 1}, {0x1F5, 0, 1}, {0x1F7, 0xC4, 1}};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(ata.sectors_read(), 8u);

    // A drive reset behind the driver's back leaves multiple mode: READ
    // MULTIPLE is aborted, the run is read again sector by sector, and so are
    // later runs.
    FakeAta fresh(64);
    fill_pattern(fresh);
    fake::reset_ports();
    fresh.attach();
    std::memset(in, 0, sizeof in);
    ASSERT_TRUE(disk.read_sectors(24, 8, in));
    EXPECT_EQ(std::memcmp(in, &fresh.disk()[24 * 512], sizeof in), 0);
    EXPECT_EQ(fresh.commands(0xC4), 1u);
    EXPECT_EQ(fresh.commands(0x20), 8u);
    EXPECT_EQ(disk.multiple_sectors(), 0u);
    ASSERT_TRUE(disk.read_sectors(0, 8, in));
    EXPECT_EQ(fresh.commands(0xC4), 1u);
    EXPECT_EQ(fresh.commands(0x20), 16u);
    EXPECT_EQ(fresh.protocol_errors(), 0u);
}

TEST_F(AtaPio, RunsAreRefusedOrFailLikeSingleReads) {
    ata.set_multiple_limit(16);
    ASSERT_TRUE(disk.initialize());
    uint8_t in[16 * 512];
    struct Refusal {
        const char* name;
        uint32_t lba, count;
        void* buffer;
    } refusals[] = {
        {"no sectors", 0, 0, in},
        {"null buffer", 0, 8, nullptr},
        {"runs past the end", 60, 8, in},
        {"starts past the end", 64, 1, in},
        {"wraps around", 0xFFFFFFFF, 2, in},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const uint32_t before = ata.accesses();
        fake::clear_port_writes();
        EXPECT_FALSE(disk.read_sectors(r.lba, r.count, r.buffer));
        EXPECT_EQ(ata.accesses(), before);
    }
    // A medium error in the second block ends the run; the drive stays in
    // multiple mode for the next one.
    ata.fail_read(2);
    EXPECT_FALSE(disk.read_sectors(0, 16, in));
    EXPECT_EQ(ata.commands(0xC4), 2u);
    EXPECT_EQ(ata.commands(0x20), 0u);
    EXPECT_EQ(disk.multiple_sectors(), 8u);
    EXPECT_TRUE(disk.read_sectors(0, 16, in));
}

// Each position has its own ports and drive select value; a disk answers
// only at its own position.
TEST_F(AtaPio, EachPositionReachesItsOwnDisk) {
    using P = AtaPioDisk::Position;
    struct Case {
        P position;
        bool secondary, slave;
        uint16_t base;
        uint8_t select;
    } cases[] = {
        {P::PrimaryMaster, false, false, 0x1F0, 0xE0},
        {P::PrimarySlave, false, true, 0x1F0, 0xF0},
        {P::SecondaryMaster, true, false, 0x170, 0xE0},
        {P::SecondarySlave, true, true, 0x170, 0xF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AtaPioDisk::position_name(c.position));
        fake::reset_ports();
        FakeAta model(32);
        fill_pattern(model);
        // The other device on the cable, another disk, must not answer for it.
        FakeAta neighbour(48);
        FakeAtaChannel channel(c.secondary, c.slave ? &neighbour : &model, c.slave ? &model : &neighbour);
        channel.attach();
        for (const Case& other : cases) {
            if (other.position == c.position) continue;
            AtaPioDisk elsewhere(other.position);
            if (other.secondary != c.secondary) {
                EXPECT_FALSE(elsewhere.initialize());  // a channel with nothing on it
                EXPECT_FALSE(elsewhere.channel_answers());
            } else {
                ASSERT_TRUE(elsewhere.initialize());
                EXPECT_EQ(elsewhere.sector_count(), 48u);
            }
        }
        AtaPioDisk d(c.position);
        EXPECT_EQ(d.position(), c.position);
        fake::clear_port_writes();
        ASSERT_TRUE(d.initialize());
        EXPECT_TRUE(d.channel_answers());
        EXPECT_EQ(d.sector_count(), 32u);
        EXPECT_EQ(writes().front(), (PortWrite{uint16_t(c.base + 6), c.select, 1}));
        uint8_t out[512], in[512];
        for (int i = 0; i < 512; ++i) out[i] = uint8_t(i ^ 0xA5);
        ASSERT_TRUE(d.write_sector(3, out));
        ASSERT_TRUE(d.read_sector(3, in));
        EXPECT_EQ(std::memcmp(in, out, 512), 0);
        EXPECT_EQ(std::memcmp(&model.disk()[3 * 512], out, 512), 0);
        EXPECT_EQ(model.flushes(), 1u);
        EXPECT_EQ(neighbour.sectors_written(), 0u);
        EXPECT_EQ(model.protocol_errors() + neighbour.protocol_errors(), 0u);
    }
}

// The probe over the four positions in their fixed order: the first disk
// the caller accepts wins, later positions are left alone, and a machine
// with no IDE controller at all is told apart from one without a disk.
TEST_F(AtaPio, FindsTheFirstAcceptedDiskInProbeOrder) {
    using P = AtaPioDisk::Position;
    struct Case {
        const char* name;
        // Per position: 0 nothing, 1 a disk the caller refuses, 2 a disk it accepts, 3 a CD (ATAPI).
        int kinds[4];
        int accepted, first_ready;  // positions, -1 for none
        bool controller;
        uint32_t offers;             // disks offered to the caller
    } cases[] = {
        {"primary master", {2, 0, 3, 0}, 0, 0, true, 1},
        {"primary slave beside a CD", {0, 2, 3, 0}, 1, 1, true, 1},
        {"secondary master", {0, 0, 2, 0}, 2, 2, true, 1},
        {"secondary slave after the CD", {0, 0, 3, 2}, 3, 3, true, 1},
        {"refused master, accepted slave", {1, 2, 0, 0}, 1, 0, true, 2},
        {"two accepted: the first", {0, 2, 2, 2}, 1, 1, true, 1},
        {"only refused disks", {1, 0, 0, 1}, -1, 0, true, 2},
        {"only a CD", {0, 0, 3, 0}, -1, -1, true, 0},
        {"no controller", {0, 0, 0, 0}, -1, -1, false, 0},
    };
    static uint32_t offered;
    static const FakeAta* accept_model[4];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset_ports();
        std::vector<std::unique_ptr<FakeAta>> models;
        FakeAta* at[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (c.kinds[i] == 0) continue;
            models.push_back(std::make_unique<FakeAta>(16 + i));
            at[i] = models.back().get();
            if (c.kinds[i] == 3) at[i]->set_signature(0x14, 0xEB);
        }
        FakeAtaChannel primary(false, at[0], at[1]), secondary(true, at[2], at[3]);
        primary.attach();
        secondary.attach();
        offered = 0;
        for (int i = 0; i < 4; ++i) accept_model[i] = c.kinds[i] == 2 ? at[i] : nullptr;
        AtaPioDisk disks[AtaPioDisk::POSITIONS] = {AtaPioDisk(P::PrimaryMaster), AtaPioDisk(P::PrimarySlave),
                                                   AtaPioDisk(P::SecondaryMaster), AtaPioDisk(P::SecondarySlave)};
        const device::AtaSearch found = device::ata_find_disk(disks, 4, [](AtaPioDisk* d) {
            ++offered;
            return accept_model[int(d->position())] != nullptr;
        });
        EXPECT_EQ(found.controller_seen, c.controller);
        EXPECT_EQ(offered, c.offers);
        EXPECT_EQ(found.accepted, c.accepted < 0 ? nullptr : &disks[c.accepted]);
        EXPECT_EQ(found.first_ready, c.first_ready < 0 ? nullptr : &disks[c.first_ready]);
        if (found.accepted) {
            EXPECT_EQ(found.accepted->sector_count(), uint32_t(16 + c.accepted));
        }
        // Positions after the accepted one were not even identified.
        for (int i = c.accepted + 1; c.accepted >= 0 && i < 4; ++i)
            if (at[i]) {
                EXPECT_EQ(at[i]->identifies(), 0u) << i;
            }
        for (const auto& m : models) EXPECT_EQ(m->protocol_errors(), 0u);
    }
}

}  // namespace
