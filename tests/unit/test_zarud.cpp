// ZARUD over the real ATA driver and the ATA channel model: the mount rules,
// lookups, listing and paths, ranged reads, replacement and creation with
// their disk write orders, the lock, and fault injection that fails each
// write of an operation in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "lib/kernel_log.h"
#include "devices/ata_pio.h"
#include "fake_ata.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "lib/kernel_log.h"
#include "fs/zarud.h"
#include "fs/zarud_log.h"

namespace {

using fs::END_OF_CHAIN;
using fs::ZarudEntry;
using fs::ZarudInode;
using fs::ZarudNodeType;
using fs::ZarudSuperblock;

// Type byte as it is stored in an inode record. Lookups report it as ZarudNodeType::File, and
// DIR_TYPE as ZarudNodeType::Directory.
constexpr uint8_t FILE_TYPE = 1;
constexpr uint8_t DIR_TYPE = 2;

// A consistent superblock for `inodes` records and `blocks` data blocks.
ZarudSuperblock layout(uint32_t inodes, uint32_t blocks) { return fs::zarud_layout(inodes, blocks, 0); }

// Builds a used record in memory only; put_inode places it in the image. The defaults describe an
// empty file or a directory: size 0 and no first block. At most 47 characters are copied into the
// zeroed 48-byte name, so byte 47 stays NUL and the name always ends. Tests of the name rule
// overwrite all 48 bytes afterwards.
ZarudInode node(const char* name, uint16_t parent, uint8_t type, uint32_t size = 0, uint32_t first = END_OF_CHAIN) {
    ZarudInode r{};
    std::strncpy(r.name, name, 47);
    r.size = size;
    r.first_block = first;
    r.parent = parent;
    r.type = type;
    r.flags = fs::NODE_USED;
    return r;
}

// Test content that differs from sector to sector. With i * 31 alone every 512-byte sector would
// be the same, because 512 * 31 is a multiple of 256; the i >> 9 term adds the sector number, so
// sector 0 starts with seed and sector 1 with seed + 1. A read that mixes up two nearby sectors
// therefore fails the comparison.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(seed + i * 31 + (i >> 9));
    return data;
}

// Builds disk images byte by byte and mounts them through the driver. Tests set up the image first
// and then call mount(), since the file system answers lookups from memory and sees later changes
// to the image only after a new mount. The members are public because the case tables hold
// functions that reach them through a Zarud pointer.
class Zarud : public ::testing::Test {
public:
    // Leaves a formatted image with only a root directory, not yet mounted. With 32 records and 16
    // blocks the inode table fills 4 sectors (8 records of 64 bytes in each) and the allocation
    // table fits in one (128 entries of 4 bytes).
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
        format(32, 16);
    }
    void TearDown() override {
        fake::reset_ports();
        fake::reset_cpu();
        // The mount is global state that outlives the fixture, while the disk it was given is a
        // member of the fixture and is destroyed with it.
        fs::zarud_mount(nullptr);  // leave the file system unmounted for the next test
    }

    // A fresh image with a root directory at inode 0, on a disk of `extra` more sectors than it needs.
    void format(uint32_t inodes, uint32_t blocks, uint32_t extra = 0) {
        // The superblock comes first: its total sets the size of the disk, and put_inode uses its
        // region starts to find the record's place. With extra at 0 the disk has exactly
        // total_sectors sectors, so a superblock that claims one more is already too large for it.
        sb = layout(inodes, blocks);
        ata.emplace(sb.total_sectors + extra);
        ata->set_busy_polls(1);
        ata->attach();
        write_superblock();
        put_inode(0, node("/", 0, DIR_TYPE));
    }
    // Identifies the disk and mounts it.
    bool mount(fs::ZarudMountMode mode = fs::ZarudMountMode::Writable) {
        // A new driver object forgets what an earlier identification found, so initialize() asks
        // the current drive again. This matters after format() has replaced the drive or a test
        // has changed its multiple-sector limit. If identification fails, zarud_mount is not
        // called and an earlier mount stays as it was.
        disk = device::AtaPioDisk();
        return disk.initialize() && fs::zarud_mount(&disk, mode);
    }

    // Points straight into the model's disk bytes, so reads and writes through it pass no driver,
    // count as no command and appear in no write log. The pointer is good only until format()
    // creates another drive.
    uint8_t* at(uint32_t sector) { return &ata->disk()[size_t(sector) * 512]; }
    void write_superblock() { std::memcpy(at(0), &sb, sizeof sb); }
    // The record's place depends on sb as it stands now. A test that moves the inode table in sb
    // has to do so before it puts records.
    void put_inode(uint32_t i, const ZarudInode& r) {
        std::memcpy(at(fs::zarud_inode_sector(sb, i)) + fs::zarud_inode_offset(i), &r, 64);
    }
    ZarudInode disk_inode(uint32_t i) {
        ZarudInode r;
        std::memcpy(&r, at(fs::zarud_inode_sector(sb, i)) + fs::zarud_inode_offset(i), 64);
        return r;
    }
    // Sets the allocation table entry of block b: the next block of the chain, END_OF_CHAIN for
    // the last one, or 0 for a free block. Blocks are numbered from 1 to block_count, so 0 can
    // never be a link.
    void set_fat(uint32_t b, uint32_t v) { std::memcpy(at(fs::zarud_fat_sector(sb, b)) + fs::zarud_fat_offset(b), &v, 4); }
    uint32_t disk_fat(uint32_t b) {
        uint32_t v;
        std::memcpy(&v, at(fs::zarud_fat_sector(sb, b)) + fs::zarud_fat_offset(b), 4);
        return v;
    }
    uint8_t* block(uint32_t b) { return at(fs::zarud_block_sector(sb, b)); }
    // A file record whose data lies in `blocks`, chained in that order.
    void put_file(uint32_t i, const char* name, uint16_t parent, const std::vector<uint8_t>& data,
                  const std::vector<uint32_t>& blocks) {
        for (size_t k = 0; k < blocks.size(); ++k) {
            const size_t start = k * 4096;
            // The last block gets only the bytes that remain: 5000 bytes over two blocks copy 4096
            // and then 904. A block that starts at or past the end of the data is still linked but
            // receives nothing.
            if (start < data.size()) std::memcpy(block(blocks[k]), data.data() + start, std::min<size_t>(4096, data.size() - start));
            set_fat(blocks[k], k + 1 < blocks.size() ? blocks[k + 1] : END_OF_CHAIN);
        }
        // An empty block list gives END_OF_CHAIN as the first block, the form of an empty file.
        // The size comes from the data and not from the number of blocks, so the caller has to
        // pass enough blocks for it.
        put_inode(i, node(name, parent, FILE_TYPE, uint32_t(data.size()), blocks.empty() ? END_OF_CHAIN : blocks[0]));
    }

    // Reads a whole file through the file system. The buffer is one byte larger than the file, so
    // it has an address even for an empty file, and a read that returned one byte too many would
    // show in the length. The result is cut to the count the read reports.
    std::vector<uint8_t> read_all(uint16_t inode) {
        ZarudEntry e{};
        EXPECT_TRUE(fs::zarud_get_inode(inode, &e));
        std::vector<uint8_t> data(e.size + 1);
        uint32_t got = 0;
        EXPECT_TRUE(fs::zarud_read_file(inode, data.data(), uint32_t(data.size()), &got));
        data.resize(got);
        return data;
    }

    // Runs the image tool's own checker over the raw disk bytes. It looks at what was written and
    // not at the file system's memory, so it gives a second opinion on each result.
    std::vector<zarud_tool::Problem> problems() {
        return zarud_tool::check_image(ata->disk().data(), ata->disk().size());
    }

    // The superblock the helpers compute with, and not only a copy of sector 0. Changing it moves
    // the places where put_inode, set_fat and block look, and the disk learns of the change only
    // through write_superblock().
    ZarudSuperblock sb;
    std::optional<fake::FakeAta> ata;
    // A member and not a local of mount(), because zarud_mount receives its address and later
    // operations go to the disk without being given it again.
    device::AtaPioDisk disk;
};

// ---------------------------------------------------------------- mount

TEST_F(Zarud, MountsAConsistentImage) {
    put_inode(1, node("apps", 0, DIR_TYPE));
    ASSERT_TRUE(mount());
    EXPECT_TRUE(fs::zarud_is_mounted());
    EXPECT_EQ(fs::zarud_inode_count(), 32u);
    EXPECT_EQ(fs::zarud_root_inode(), 0);
    // The size is that of the whole file system, with the superblock and the tables counted in,
    // not only the data blocks.
    EXPECT_EQ(fs::zarud_total_bytes(), sb.total_sectors * 512);
    EXPECT_EQ(fs::zarud_child_count(0), 1u);
    EXPECT_TRUE(problems().empty());
}

TEST_F(Zarud, ReportsNothingWhenNotMounted) {
    // Mounting nullptr returns false and also unmounts, so the checks below start without a
    // mounted disk whatever ran before.
    EXPECT_FALSE(fs::zarud_mount(nullptr));
    device::AtaPioDisk absent;  // never identified
    EXPECT_FALSE(fs::zarud_mount(&absent));
    ZarudEntry e{};
    char path[8];
    uint32_t got = 0;
    uint16_t made = 0;
    uint8_t buffer[16];
    EXPECT_FALSE(fs::zarud_is_mounted());
    EXPECT_EQ(fs::zarud_total_bytes(), 0u);
    EXPECT_EQ(fs::zarud_inode_count(), 0u);
    // Without a mount the root and parent queries return 0, which is also a valid inode number. A
    // caller can't tell the two apart from the value and has to ask zarud_is_mounted().
    EXPECT_EQ(fs::zarud_root_inode(), 0);
    EXPECT_EQ(fs::zarud_parent_inode(3), 0);
    EXPECT_EQ(fs::zarud_child_count(0), 0u);
    EXPECT_FALSE(fs::zarud_get_inode(0, &e));
    EXPECT_FALSE(fs::zarud_get_child(0, 0, &e));
    EXPECT_FALSE(fs::zarud_find("/", &e));
    EXPECT_FALSE(fs::zarud_get_path(0, path, sizeof path));
    // A length of 0 needs no disk access and succeeds on a mounted file, so this call fails for
    // want of a mount and not because of its arguments.
    EXPECT_FALSE(fs::zarud_read_file_range(0, 0, buffer, 0, &got));
    EXPECT_FALSE(fs::zarud_replace_file(0, nullptr, 0));
    EXPECT_FALSE(fs::zarud_create_file("/a", &made));
    EXPECT_FALSE(fs::zarud_create_directory("/b", &made));
}

// One way to make a good image unmountable. A case sets one of the two functions and leaves the
// other null, and the loops skip a null one.
struct MountCase {
    const char* name;
    std::function<void(ZarudSuperblock&)> superblock;  // applied to a consistent superblock
    std::function<void(Zarud*)> table;                 // applied to the image afterwards
};

TEST_F(Zarud, RefusesEveryBrokenRule) {
    const auto sbcase = [](const char* name, std::function<void(ZarudSuperblock&)> f) {
        return MountCase{name, f, nullptr};
    };
    // The numbers given to fail_read follow the order of the mount's sector reads: 1 is the
    // superblock, 2 to 5 are the four inode sectors and 6 is the allocation table. In the wrapping
    // case the inode table starts at 1, and 1 + 0xFFFFFFFF is 0 in 32 bits, which would pass as
    // lying before the allocation table at 5.
    std::vector<MountCase> cases = {
        sbcase("version 2", [](ZarudSuperblock& s) { s.version = 2; }),
        sbcase("sector size 1024", [](ZarudSuperblock& s) { s.sector_size = 1024; }),
        sbcase("block size 512", [](ZarudSuperblock& s) { s.block_size = 512; }),
        sbcase("inode size 128", [](ZarudSuperblock& s) { s.inode_size = 128; }),
        sbcase("inode count 0", [](ZarudSuperblock& s) { s.inode_count = 0; }),
        sbcase("inode count 257", [](ZarudSuperblock& s) { s.inode_count = 257; s.inode_table_sectors = 33; }),
        sbcase("root = inode count", [](ZarudSuperblock& s) { s.root_inode = s.inode_count; }),
        sbcase("block count 0", [](ZarudSuperblock& s) { s.block_count = 0; }),
        sbcase("block count 32769", [](ZarudSuperblock& s) { s.block_count = 32769; }),
        sbcase("larger than the disk", [](ZarudSuperblock& s) { s.total_sectors += 1; }),
        sbcase("inode table at 2", [](ZarudSuperblock& s) { s.inode_table_start = 2; }),
        sbcase("inode table too small", [](ZarudSuperblock& s) { s.inode_table_sectors -= 1; }),
        sbcase("fat inside inode table", [](ZarudSuperblock& s) { s.fat_start -= 1; }),
        sbcase("fat too small", [](ZarudSuperblock& s) { s.fat_sectors = 0; }),
        sbcase("data inside fat", [](ZarudSuperblock& s) { s.data_start -= 1; }),
        sbcase("data past total", [](ZarudSuperblock& s) { s.total_sectors -= 1; }),
        // A huge inode table region must not wrap around and pass as ordered.
        sbcase("wrapping inode table", [](ZarudSuperblock& s) { s.inode_table_sectors = 0xFFFFFFFF; s.fat_start = 5; }),
        {"root free", nullptr, [](Zarud* t) { t->put_inode(0, ZarudInode{}); }},
        {"root is a file", nullptr, [](Zarud* t) { t->put_inode(0, node("/", 0, FILE_TYPE)); }},
        {"name byte 47 set", nullptr,
         [](Zarud* t) {
             ZarudInode r = node("x", 0, FILE_TYPE);
             std::memset(r.name, 'n', 48);
             t->put_inode(3, r);
         }},
        {"parent is a file", nullptr,
         [](Zarud* t) {
             t->put_inode(1, node("f", 0, FILE_TYPE));
             t->put_inode(2, node("g", 1, FILE_TYPE));
         }},
        {"parent is free", nullptr, [](Zarud* t) { t->put_inode(2, node("g", 7, FILE_TYPE)); }},
        {"parent out of range", nullptr, [](Zarud* t) { t->put_inode(2, node("g", 300, DIR_TYPE)); }},
        {"superblock unreadable", nullptr, [](Zarud* t) { t->ata->fail_read(1); }},
        {"inode table unreadable", nullptr, [](Zarud* t) { t->ata->fail_read(3); }},
        {"fat unreadable", nullptr, [](Zarud* t) { t->ata->fail_read(6); }},
    };
    for (int i = 0; i < 8; ++i) {
        // Changes one magic byte at a time, so a comparison that skipped any of the eight would
        // let its case mount. The index is captured by value because the function runs after this
        // loop has ended.
        cases.push_back(MountCase{"magic byte", [i](ZarudSuperblock& s) { s.magic[i] ^= 0x20; }, nullptr});
    }
    for (const MountCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh image and a fresh drive for each case, so neither the damage nor a pending read
        // fault of the last case carries over.
        format(32, 16);
        put_inode(1, node("apps", 0, DIR_TYPE));
        // This mount uses up six sector reads, so a fault has to be armed after it. The count of
        // fail_read starts when it is called, which makes read 1 the superblock of the next mount.
        ASSERT_TRUE(mount());  // mounted before: a failed remount must unmount
        if (c.superblock) {
            c.superblock(sb);
            write_superblock();
        }
        if (c.table) c.table(this);
        EXPECT_FALSE(mount());
        EXPECT_FALSE(fs::zarud_is_mounted());
        ZarudEntry e{};
        // The path was there under the earlier mount, so finding it now would mean that old
        // records still answer after the failed remount.
        EXPECT_FALSE(fs::zarud_find("/apps", &e));
    }
}

TEST_F(Zarud, LogsWhichRuleRefusedTheMount) {
    struct Case {
        MountCase change;
        std::string log;
    };
    // When several superblock rules are broken, one line names them all: the second case breaks
    // the magic and the block size and expects both words, in that order. The other rules are
    // reported with a sentence of their own.
    const Case cases[] = {
        {{"version 2", [](ZarudSuperblock& s) { s.version = 2; }, nullptr},
         "[ZARUD] Disk baglanmadi: superblok kurallari bozuk: surum.\n"},
        {{"two rules", [](ZarudSuperblock& s) { s.magic[0] ^= 1; s.block_size = 512; }, nullptr},
         "[ZARUD] Disk baglanmadi: superblok kurallari bozuk: sihirli deger blok boyu.\n"},
        {{"larger than the disk", [](ZarudSuperblock& s) { s.total_sectors += 1; }, nullptr},
         "[ZARUD] Disk baglanmadi: superblok kurallari bozuk: disk boyu.\n"},
        {{"root is a file", nullptr, [](Zarud* t) { t->put_inode(0, node("/", 0, FILE_TYPE)); }},
         "[ZARUD] Disk baglanmadi: kok dugum kullanilan bir dizin degil.\n"},
        {{"parent is free", nullptr, [](Zarud* t) { t->put_inode(2, node("g", 7, FILE_TYPE)); }},
         "[ZARUD] Disk baglanmadi: bir dugumun ustu kullanilan bir dizin degil.\n"},
        {{"name byte 47 set", nullptr,
          [](Zarud* t) {
              ZarudInode r = node("x", 0, FILE_TYPE);
              std::memset(r.name, 'n', 48);
              t->put_inode(3, r);
          }},
         "[ZARUD] Disk baglanmadi: bir dugumun adi bitmiyor.\n"},
        {{"superblock unreadable", nullptr, [](Zarud* t) { t->ata->fail_read(1); }},
         "[ZARUD] Disk baglanmadi: superblok okunamadi.\n"},
        {{"fat unreadable", nullptr, [](Zarud* t) { t->ata->fail_read(6); }},
         "[ZARUD] Disk baglanmadi: FAT okunamadi.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.name);
        format(32, 16);
        put_inode(1, node("apps", 0, DIR_TYPE));
        if (c.change.superblock) {
            c.change.superblock(sb);
            write_superblock();
        }
        if (c.change.table) c.change.table(this);
        // Static because it is as large as the whole kernel log, which is a lot for a stack frame.
        static char buffer[lib::KERNEL_LOG_CAPACITY];
        unsigned long cursor = 0;
        // Reads until the log has nothing more, which moves the cursor past everything that
        // earlier mounts and tests have logged. The read after the failed mount then returns only
        // that mount's text, so the strings can be compared whole.
        while (lib::kernel_log_read(buffer, sizeof buffer, &cursor) != 0) {
        }
        EXPECT_FALSE(mount());
        std::string logged;
        for (unsigned long n; (n = lib::kernel_log_read(buffer, sizeof buffer, &cursor)) != 0;) logged.append(buffer, n);
        EXPECT_EQ(logged, c.log);
    }
}

TEST_F(Zarud, AcceptsRoomierLayouts) {
    // Disk larger than the file system, larger regions, records past inode_count ignored.
    format(10, 16, 100);
    // The layout is changed by hand after format(), so the superblock and the records have to be
    // written again. The inode table covers sectors 1 to 4, the allocation table 5 to 7, sector 8
    // is a gap, and data starts at 9: regions may be larger than needed and need not touch, as
    // long as they keep their order.
    sb = layout(10, 16);
    sb.inode_table_sectors = 4;  // 2 needed
    sb.fat_start = 5;
    sb.fat_sectors = 3;  // 1 needed
    sb.data_start = 9;
    // 16 blocks of 8 sectors end at sector 137, so 20 sectors stay unused inside the file system.
    // The total of 157 still fits on the disk, which has 100 sectors more than the tight layout.
    sb.total_sectors = sb.data_start + 16 * 8 + 20;
    write_superblock();
    put_inode(0, node("/", 0, DIR_TYPE));
    put_inode(9, node("last", 0, DIR_TYPE));
    ZarudInode junk = node("beyond", 77, FILE_TYPE);
    std::memset(junk.name, 'j', 48);  // would break the name rule if it were read
    // Record 10 shares the second inode sector with records 8 and 9, so the mount does transfer
    // its bytes. Only the limit of inode_count keeps it from being judged.
    put_inode(10, junk);
    const uint32_t reads_before = ata->sectors_read();
    ASSERT_TRUE(mount());
    // Superblock, the two inode sectors holding 10 records, one allocation-table sector.
    EXPECT_EQ(ata->sectors_read() - reads_before, 4u);
    EXPECT_EQ(fs::zarud_child_count(0), 1u);
    ZarudEntry e{};
    EXPECT_TRUE(fs::zarud_find("/last", &e));
    // The first index past inode_count is refused even though the larger table has room for it and
    // the bytes there are marked used.
    EXPECT_FALSE(fs::zarud_get_inode(10, &e));
}

// ---------------------------------------------------------------- lookups

class ZarudTree : public Zarud {
protected:
    // Record 6 stays free so that tests have a hole inside the table. The name x.bin occurs under
    // both apps and Apps, so a lookup that ignored the parent or the case of letters would return
    // the wrong one of records 2 and 8. All files here are empty, as only names matter.
    void SetUp() override {
        Zarud::SetUp();
        put_inode(1, node("apps", 0, DIR_TYPE));
        put_inode(2, node("x.bin", 1, FILE_TYPE));
        put_inode(3, node("notes.txt", 0, FILE_TYPE));
        put_inode(4, node(std::string(47, 'L').c_str(), 0, DIR_TYPE));
        put_inode(5, node("Apps", 0, DIR_TYPE));
        put_inode(7, node("y.bin", 1, FILE_TYPE));
        put_inode(8, node("x.bin", 5, FILE_TYPE));
        ASSERT_TRUE(mount());
    }
};

TEST_F(ZarudTree, FindsPaths) {
    // l47 is the longest name a record can hold and l48 is one character more. If a lookup cut l48
    // to 47 characters it would match record 4 by mistake.
    const std::string l47(47, 'L'), l48(48, 'L');
    const struct {
        std::string path;
        int inode;  // -1: not found
    } cases[] = {
        {"/apps/x.bin", 2},          {"apps/x.bin", 2},          {"//apps///x.bin", 2},
        {"/apps/../apps/x.bin", 2},  {"/../../apps/./x.bin", 2}, {"", 0},
        {"/", 0},                    {"..", 0},                  {"/apps/..", 0},
        {"./apps/", 1},              {"notes.txt/", 3},          {"notes.txt/more", -1},
        {"notes.txt/.", -1},         {"notes.txt/..", -1},       {"/apps/missing", -1},
        {"/" + l47, 4},              {"/" + l48, -1},            {"/" + l48 + "/..", -1},
        {"/Apps/x.bin", 8},          {"/APPS", -1},              {"/apps/x.bin/", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ZarudEntry e{};
        const bool found = fs::zarud_find(c.path.c_str(), &e);
        // Stops this test at a wrong result, because the entry below holds an inode number only
        // after a successful lookup.
        ASSERT_EQ(found, c.inode >= 0);
        if (found) {
            EXPECT_EQ(e.inode, c.inode);
        }
    }
    ZarudEntry e{};
    EXPECT_FALSE(fs::zarud_find(nullptr, &e));
    EXPECT_FALSE(fs::zarud_find("/", nullptr));
}

TEST_F(ZarudTree, FillsEntries) {
    ZarudEntry e{};
    ASSERT_TRUE(fs::zarud_find("/notes.txt", &e));
    EXPECT_EQ(e.inode, 3);
    EXPECT_EQ(e.type, ZarudNodeType::File);
    EXPECT_EQ(e.size, 0u);
    EXPECT_STREQ(e.name, "notes.txt");
    ASSERT_TRUE(fs::zarud_get_inode(1, &e));
    EXPECT_EQ(e.type, ZarudNodeType::Directory);
    EXPECT_STREQ(e.name, "apps");
    EXPECT_FALSE(fs::zarud_get_inode(6, &e));   // free
    EXPECT_FALSE(fs::zarud_get_inode(32, &e));  // past the table
    EXPECT_FALSE(fs::zarud_get_inode(1, nullptr));
}

TEST_F(ZarudTree, ListsChildrenInInodeOrder) {
    EXPECT_EQ(fs::zarud_child_count(0), 4u);
    EXPECT_EQ(fs::zarud_child_count(1), 2u);
    EXPECT_EQ(fs::zarud_child_count(3), 0u);   // a file
    EXPECT_EQ(fs::zarud_child_count(6), 0u);   // free
    std::vector<int> seen;
    ZarudEntry e{};
    // Counts n up until the call fails, the normal way to list a directory: n is a position among
    // the children and not an inode number. Position 1 gives inode 3, since inode 2 lies in apps.
    for (uint32_t n = 0; fs::zarud_get_child(0, n, &e); ++n) seen.push_back(e.inode);
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_FALSE(fs::zarud_get_child(0, 4, &e));
    EXPECT_TRUE(fs::zarud_get_child(1, 1, &e));
    EXPECT_EQ(e.inode, 7);
    EXPECT_FALSE(fs::zarud_get_child(3, 0, &e));
    EXPECT_FALSE(fs::zarud_get_child(1, 0, nullptr));
}

TEST_F(ZarudTree, GivesParents) {
    EXPECT_EQ(fs::zarud_parent_inode(2), 1);
    EXPECT_EQ(fs::zarud_parent_inode(1), 0);
    // The root is its own parent, so a loop that climbs parents has to stop at the root by
    // comparing numbers and not wait for a failure.
    EXPECT_EQ(fs::zarud_parent_inode(0), 0);   // the root
    EXPECT_EQ(fs::zarud_parent_inode(6), 0);   // free record
    EXPECT_EQ(fs::zarud_parent_inode(999), 0); // outside the table
}

TEST_F(ZarudTree, BuildsPaths) {
    char buffer[64];
    ASSERT_TRUE(fs::zarud_get_path(0, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/");
    ASSERT_TRUE(fs::zarud_get_path(2, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/apps/x.bin");
    // The path has 11 characters, so 12 bytes are the smallest buffer that works. A buffer that is
    // too small makes the call fail; the path is not cut.
    EXPECT_TRUE(fs::zarud_get_path(2, buffer, 12));   // exactly fits with its NUL
    EXPECT_FALSE(fs::zarud_get_path(2, buffer, 11));
    // Even the root needs two bytes, the slash and the NUL.
    EXPECT_FALSE(fs::zarud_get_path(0, buffer, 1));
    EXPECT_FALSE(fs::zarud_get_path(0, nullptr, 8));
    EXPECT_FALSE(fs::zarud_get_path(6, buffer, sizeof buffer));
}

TEST_F(Zarud, LimitsPathDepthTo32) {
    format(40, 4);
    // A single line of nested directories in which inode i lies i levels below the root, so the
    // inode number is also the depth.
    for (uint16_t i = 1; i <= 33; ++i) put_inode(i, node("d", uint16_t(i - 1), DIR_TYPE));
    ASSERT_TRUE(mount());
    char buffer[128];
    ASSERT_TRUE(fs::zarud_get_path(32, buffer, sizeof buffer));
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "/d";
    EXPECT_EQ(std::string(buffer), expected);
    // The path of inode 33 would take 66 characters and a NUL, well within the 128 bytes, so it is
    // the depth and not the buffer that stops it.
    EXPECT_FALSE(fs::zarud_get_path(33, buffer, sizeof buffer));
    ZarudEntry e{};
    EXPECT_TRUE(fs::zarud_find((expected + "/d").c_str(), &e));  // lookups have no depth limit
    EXPECT_EQ(e.inode, 33);
}

// ---------------------------------------------------------------- reads

class ZarudFiles : public Zarud {
protected:
    // Both files lie in scattered blocks: five fills block 3 and 904 bytes of block 7, and twelve
    // goes from 10 back to 2. Reading blocks one after another on the disk would return wrong
    // bytes. Blocks 2, 3, 7, 9 and 10 are taken, and the replacement tests count on that.
    void SetUp() override {
        Zarud::SetUp();
        five = pattern(5000, 7);
        put_file(1, "five", 0, five, {3, 7});  // not adjacent: the chain decides
        twelve = pattern(12000, 99);
        put_file(2, "twelve", 0, twelve, {9, 10, 2});  // longer than a replacement can write
        put_inode(3, node("dir", 0, DIR_TYPE));
        put_file(4, "empty", 0, {}, {});
        ASSERT_TRUE(mount());
    }
    std::vector<uint8_t> five, twelve;
};

TEST_F(ZarudFiles, ReadsWholeFiles) {
    EXPECT_EQ(read_all(1), five);
    EXPECT_EQ(read_all(2), twelve);
    EXPECT_TRUE(read_all(4).empty());
    std::vector<uint8_t> buffer(5000);
    uint32_t got = 0;
    const uint32_t reads = ata->sectors_read();
    // Reading a whole file needs room for all of it. With one byte too few the call fails instead
    // of returning a part.
    EXPECT_FALSE(fs::zarud_read_file(1, buffer.data(), 4999, &got));
    EXPECT_EQ(ata->sectors_read(), reads);  // refused before reading
    EXPECT_FALSE(fs::zarud_read_file(3, buffer.data(), 5000, &got));  // a directory
    EXPECT_FALSE(fs::zarud_read_file(5, buffer.data(), 5000, &got));  // free record
    EXPECT_FALSE(fs::zarud_read_file(1, nullptr, 5000, &got));
    EXPECT_FALSE(fs::zarud_read_file(1, buffer.data(), 5000, nullptr));
}

TEST_F(ZarudFiles, ReadsRanges) {
    const struct {
        uint32_t inode, offset, length;
        bool ok;
        uint32_t expected;  // bytes
    } cases[] = {
        {1, 4086, 100, true, 100},   // 10 bytes from the first block, 90 from the second
        {1, 0, 5000, true, 5000},    {1, 4096, 904, true, 904},  {1, 4990, 100, true, 10},
        {1, 5000, 10, true, 0},      {1, 5001, 10, false, 0},    {1, 100, 0, true, 0},
        {2, 8191, 3000, true, 3000}, {2, 511, 2, true, 2},       {2, 11999, 5, true, 1},
        {4, 0, 10, true, 0},         {4, 1, 10, false, 0},       {3, 0, 10, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inode << "@" << c.offset << "+" << c.length);
        // The empty file is compared with the data of twelve as well, which does no harm: its good
        // case returns 0 bytes, so the compared range is empty.
        const std::vector<uint8_t>& data = c.inode == 1 ? five : twelve;
        // One spare byte with a known value follows the requested range. It sits right behind the
        // last byte when the full length is returned, and any byte written past the reported count
        // changes the value found at buffer[got].
        std::vector<uint8_t> buffer(c.length + 1, 0xEE);
        uint32_t got = 12345;
        EXPECT_EQ(fs::zarud_read_file_range(uint16_t(c.inode), c.offset, buffer.data(), c.length, &got), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, data.begin() + c.offset));
        EXPECT_EQ(buffer[got], 0xEE);
    }
    uint32_t got = 0;
    // A null buffer is refused only when there is something to copy. A null pointer for the count
    // is refused even with a good buffer.
    EXPECT_FALSE(fs::zarud_read_file_range(1, 0, nullptr, 1, &got));
    EXPECT_TRUE(fs::zarud_read_file_range(1, 0, nullptr, 0, &got));
    uint8_t byte;
    EXPECT_FALSE(fs::zarud_read_file_range(1, 0, &byte, 1, nullptr));
}

TEST_F(ZarudFiles, ReadsOnlyTheSectorsNeeded) {
    uint8_t buffer[100];
    uint32_t got = 0;
    const uint32_t reads = ata->sectors_read();
    ASSERT_TRUE(fs::zarud_read_file_range(1, 4086, buffer, 100, &got));
    EXPECT_EQ(ata->sectors_read() - reads, 2u);  // last sector of block 3, first of block 7
}

// On a drive in multiple mode a range costs one READ MULTIPLE per block it
// touches (only that block's needed sectors), and none without it; the bytes
// are the same either way.
TEST_F(ZarudFiles, ReadsEachBlockOfARangeWithOneCommandInMultipleMode) {
    const struct {
        uint32_t inode, offset, length;
    } ranges[] = {
        {1, 4086, 100}, {1, 0, 5000}, {1, 4096, 904}, {1, 700, 10}, {2, 8191, 3000}, {2, 511, 2}, {2, 0, 12000},
    };
    for (const bool multiple : {false, true}) {
        SCOPED_TRACE(multiple ? "multiple mode" : "single sectors");
        ata->set_multiple_limit(multiple ? 16 : 0);
        // The limit takes effect when the drive is identified, so the disk has to be mounted again
        // after changing it. The drive would allow 16 sectors, but the driver settles on 8, which
        // is one block.
        ASSERT_TRUE(mount());
        ASSERT_EQ(disk.multiple_sectors(), multiple ? 8u : 0u);
        for (const auto& r : ranges) {
            SCOPED_TRACE(testing::Message() << r.inode << "@" << r.offset << "+" << r.length);
            const std::vector<uint8_t>& data = r.inode == 1 ? five : twelve;
            std::vector<uint8_t> buffer(r.length, 0xEE);
            uint32_t got = 0;
            // 0x20 and 0xC4 are the ATA commands READ SECTORS and READ MULTIPLE. The counters run
            // on for the life of the drive, so only the differences are compared.
            const uint32_t singles = ata->commands(0x20), multiples = ata->commands(0xC4);
            const uint32_t sectors = ata->sectors_read();
            ASSERT_TRUE(fs::zarud_read_file_range(uint16_t(r.inode), r.offset, buffer.data(), r.length, &got));
            ASSERT_EQ(got, r.length);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin() + r.offset));
            const uint32_t last = r.offset + r.length - 1;
            // Counts from the first to the last byte touched. For 3000 bytes from 8191 the last
            // byte is 11190, so the blocks run from 1 to 2 and the sectors from 15 to 21: two
            // blocks and seven sectors. Using offset + length instead would count one too many
            // when a range ends on a boundary, as 904 bytes from 4096 nearly do.
            const uint32_t blocks = last / 4096 - r.offset / 4096 + 1;
            const uint32_t needed = last / 512 - r.offset / 512 + 1;
            EXPECT_EQ(ata->sectors_read() - sectors, needed);
            EXPECT_EQ(ata->commands(0xC4) - multiples, multiple ? blocks : 0u);
            EXPECT_EQ(ata->commands(0x20) - singles, multiple ? 0u : needed);
        }
    }
}

TEST_F(ZarudFiles, StopsOnDamagedChains) {
    // Each case breaks the link that follows block 3. The first block is found through the record
    // and is copied before the link is used, so the failed read still reports 4096 bytes.
    const struct {
        const char* name;
        uint32_t block, value;
        uint32_t expected;  // bytes copied before the failure
    } cases[] = {
        {"end of chain too early", 3, END_OF_CHAIN, 4096},
        {"link past block_count", 3, 17, 4096},
        {"link to block 0", 3, 0, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the good link back before the next damage is applied, as the image is kept from
        // case to case.
        set_fat(3, 7);
        set_fat(c.block, c.value);
        // A broken chain does not stop the mount, it only makes it read-only, so the failure shows
        // up in the read.
        ASSERT_TRUE(mount());
        std::vector<uint8_t> buffer(5000);
        uint32_t got = 0;
        EXPECT_FALSE(fs::zarud_read_file(1, buffer.data(), 5000, &got));
        EXPECT_EQ(got, c.expected);
    }
    // A loop in a long file ends after block_count visits.
    set_fat(3, 3);
    // The size has to ask for more blocks than the disk has: 1000000 bytes need 245, while
    // block_count is 16. With the real size of 5000 the read would end after two visits to block 3
    // and never meet the limit.
    ZarudInode r = disk_inode(1);
    r.size = 1000000;
    put_inode(1, r);
    ASSERT_TRUE(mount());
    std::vector<uint8_t> buffer(1000000);
    uint32_t got = 0;
    EXPECT_FALSE(fs::zarud_read_file(1, buffer.data(), uint32_t(buffer.size()), &got));
    // The same block is copied 16 times before the read gives up. The count reports those bytes
    // although the call failed, so a caller must look at the result before using them.
    EXPECT_EQ(got, 16u * 4096);
}

// ---------------------------------------------------------------- replacement

TEST_F(ZarudFiles, ReplacesWithTheLowestFreeBlocksInDiskOrder) {
    // Blocks 2, 3, 7, 9, 10 are taken: 4097 bytes go to blocks 1 and 4.
    const std::vector<uint8_t> data = pattern(4097, 3);
    // Makes the later check of zeros mean something. On a fresh image the rest of block 4 would be
    // zero even if the replacement wrote only its single byte.
    std::memset(block(4), 0xAA, 4096);  // stale bytes in a free block
    ata->clear_write_log();
    ASSERT_TRUE(fs::zarud_replace_file(1, data.data(), uint32_t(data.size())));
    EXPECT_EQ(read_all(1), data);
    ZarudEntry e{};
    ASSERT_TRUE(fs::zarud_get_inode(1, &e));
    EXPECT_EQ(e.size, 4097u);
    EXPECT_EQ(disk_inode(1).first_block, 1u);
    EXPECT_EQ(disk_fat(1), 4u);
    EXPECT_EQ(disk_fat(4), END_OF_CHAIN);
    EXPECT_EQ(disk_fat(3), 0u);  // the old chain is free
    EXPECT_EQ(disk_fat(7), 0u);
    // The tail of the last block is zero.
    for (int i = 1; i < 4096; ++i) ASSERT_EQ(block(4)[i], 0) << i;

    // New data (16 sectors), two links, the inode, two releases.
    std::vector<uint32_t> expected;
    // The order is what protects the file. Until the record is written the old chain is whole and
    // in force, and from then on the new one is. If the old blocks were released first, a failure
    // in between would leave the record pointing at free blocks.
    for (uint32_t s = 0; s < 8; ++s) expected.push_back(fs::zarud_block_sector(sb, 1) + s);
    for (uint32_t s = 0; s < 8; ++s) expected.push_back(fs::zarud_block_sector(sb, 4) + s);
    const uint32_t fat_sector = fs::zarud_fat_sector(sb, 1);
    const uint32_t inode_sector = fs::zarud_inode_sector(sb, 1);
    // The table sector appears four times because each entry is written on its own: blocks 1, 4, 3
    // and 7 all have their entries in the first table sector.
    expected.insert(expected.end(), {fat_sector, fat_sector, inode_sector, fat_sector, fat_sector});
    EXPECT_EQ(ata->write_log(), expected);
    EXPECT_TRUE(problems().empty());
    // The disk agrees with memory.
    ASSERT_TRUE(mount());
    EXPECT_EQ(read_all(1), data);
}

TEST_F(ZarudFiles, ReplacesWithEveryLength) {
    // The cases build on one another, so their order matters. Length 0 frees blocks 3 and 7,
    // length 1 takes 1, 4096 bytes take 3 because 1 is still in use, 4097 take 1 and 4 once 1 is
    // free again, and 8192 take 3 and 5. Block 2 belongs to the other file throughout. 8192 bytes,
    // two blocks, is the most a replacement accepts.
    const struct {
        uint32_t length;
        bool ok;
        std::vector<uint32_t> chain;
    } cases[] = {
        {0, true, {}},
        {1, true, {1}},
        {4096, true, {3}},  // 1 holds the current content until the new one is in force
        {4097, true, {1, 4}},
        {8192, true, {3, 5}},
        {8193, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<uint8_t> data = pattern(c.length, uint8_t(c.length));
        const std::vector<uint8_t> before = read_all(1);
        const uint32_t writes = ata->write_commands();
        ASSERT_EQ(fs::zarud_replace_file(1, data.data(), c.length), c.ok);
        if (!c.ok) {
            // A refusal has to come before the first write. The content is read back as well, to
            // show that memory did not change either.
            EXPECT_EQ(ata->write_commands(), writes);
            EXPECT_EQ(read_all(1), before);
            continue;
        }
        EXPECT_EQ(read_all(1), data);
        std::vector<uint32_t> chain;
        // Follows the chain on the disk itself, so it checks what was written and not what the
        // file system remembers.
        for (uint32_t b = disk_inode(1).first_block; b != END_OF_CHAIN; b = disk_fat(b)) chain.push_back(b);
        EXPECT_EQ(chain, c.chain);
        EXPECT_TRUE(problems().empty());
    }
}

TEST_F(Zarud, ReplacementNeverReusesTheOldBlocks) {
    put_file(1, "f", 0, pattern(5000, 1), {5, 6});
    std::vector<uint32_t> others;  // every block but 5, 6, 11 and 12 belongs to another file
    for (uint32_t b = 1; b <= 16; ++b) {
        // Leaves exactly two free blocks, as many as 6000 bytes need. Blocks 5 and 6 are lower and
        // about to be released, so an allocation that counted them as free would pick them and be
        // noticed.
        if (b != 5 && b != 6 && b != 11 && b != 12) others.push_back(b);
    }
    put_file(2, "others", 0, pattern(others.size() * 4096, 3), others);
    ASSERT_TRUE(mount());
    const std::vector<uint8_t> data = pattern(6000, 2);
    ASSERT_TRUE(fs::zarud_replace_file(1, data.data(), 6000));
    EXPECT_EQ(disk_inode(1).first_block, 11u);
    EXPECT_EQ(disk_fat(11), 12u);
    EXPECT_EQ(disk_fat(5), 0u);
    EXPECT_EQ(disk_fat(6), 0u);
    EXPECT_EQ(read_all(1), data);
}

TEST_F(Zarud, RefusesReplacementsThatCannotBeDone) {
    put_file(1, "f", 0, pattern(100, 1), {1});
    put_inode(2, node("d", 0, DIR_TYPE));
    std::vector<uint32_t> others;  // blocks 2 to 15 belong to another file: only block 16 is free
    // The 5000 bytes need two blocks. Block 16 is the only free one, and the file's own block 1
    // does not count, since it must last until the new content is in force.
    for (uint32_t b = 2; b <= 15; ++b) others.push_back(b);
    put_file(4, "others", 0, pattern(others.size() * 4096, 3), others);
    ASSERT_TRUE(mount());
    const std::vector<uint8_t> data = pattern(5000, 5);
    const uint32_t writes = ata->write_commands();
    const struct {
        const char* what;
        uint16_t inode;
        const void* data;
        uint32_t length;
        fs::ZarudError reason;
    } cases[] = {
        {"needs two free blocks", 1, data.data(), 5000, fs::ZarudError::NoSpace},
        {"a directory", 2, data.data(), 10, fs::ZarudError::Invalid},
        {"a free record", 3, data.data(), 10, fs::ZarudError::NoEntry},
        {"a record past the table", 40, data.data(), 10, fs::ZarudError::NoEntry},
        {"no data", 1, nullptr, 10, fs::ZarudError::Invalid},
        {"8193 bytes", 1, data.data(), 8193, fs::ZarudError::Invalid},
    };
    for (const auto& c : cases) {
        // The result converts to true on success and carries the reason in error, so both forms
        // are checked.
        const fs::ZarudResult result = fs::zarud_replace_file(c.inode, c.data, c.length);
        EXPECT_FALSE(result) << c.what;
        EXPECT_EQ(result.error, c.reason) << c.what;
    }
    EXPECT_EQ(ata->write_commands(), writes);
    EXPECT_EQ(read_all(1), pattern(100, 1));
    // Null data is accepted when the length is 0. The call empties the file, and its block is
    // released on the disk.
    EXPECT_TRUE(fs::zarud_replace_file(1, nullptr, 0));
    EXPECT_TRUE(read_all(1).empty());
    EXPECT_EQ(disk_fat(1), 0u);
}

TEST_F(Zarud, RefusesToWriteWhenTheOldChainLeadsIntoAFreeBlock) {
    // A damaged record: its chain starts at a block that the table marks free.
    // A replacement would take that block for the new content; the mount
    // sees the damage and refuses every change instead.
    put_inode(1, node("f", 0, FILE_TYPE, 100, 1));
    ASSERT_TRUE(mount());
    EXPECT_TRUE(fs::zarud_is_read_only());
    const std::vector<uint8_t> before = ata->disk();
    const std::vector<uint8_t> data = pattern(100, 9);
    const fs::ZarudResult result = fs::zarud_replace_file(1, data.data(), 100);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, fs::ZarudError::ReadOnly);
    // Compares the whole disk and not only the write count, so any changed byte would be found.
    EXPECT_TRUE(ata->disk() == before);
}

// ---------------------------------------------------------------- chain check and reclaim

// Files a (blocks 1, 2), b (3) and c (5, 6) in the root, an empty directory d,
// and block 10 marked used by no file.
class ZarudChains : public Zarud {
public:
    // Does not mount, so that a test can damage the chains first. The mark on block 10 is a leak:
    // used in the table, but reached from no record.
    void SetUp() override {
        Zarud::SetUp();
        put_file(1, "a", 0, pattern(5000, 1), {1, 2});
        put_file(2, "b", 0, pattern(300, 2), {3});
        put_file(3, "c", 0, pattern(6000, 3), {5, 6});
        put_inode(4, node("d", 0, DIR_TYPE));
        set_fat(10, END_OF_CHAIN);
    }
    // Changes only the first block of a record and keeps the rest, so the size may no longer fit
    // the chain. The blocks of the old chain stay marked in the table.
    void set_first(uint32_t i, uint32_t first) {
        ZarudInode r = disk_inode(i);
        r.first_block = first;
        put_inode(i, r);
    }
    // Every kind of change, each refused with `reason` and no disk write.
    void expect_changes_refused(fs::ZarudError reason) {
        // Needs a mounted image in which record 2 is the file /b and /new, /newdir and /e do not
        // exist. Each call would then be valid on a writable disk, so the error can only come from
        // the state of the mount.
        const uint32_t writes = ata->write_commands();
        const std::vector<uint8_t> data = pattern(10, 4);
        uint16_t made = 0;
        EXPECT_EQ(fs::zarud_replace_file(2, data.data(), 10).error, reason);
        EXPECT_EQ(fs::zarud_create_file("/new", &made).error, reason);
        EXPECT_EQ(fs::zarud_create_directory("/newdir", &made).error, reason);
        EXPECT_EQ(fs::zarud_delete("/b").error, reason);
        EXPECT_EQ(fs::zarud_rename("/b", "/e").error, reason);
        EXPECT_EQ(ata->write_commands(), writes);
    }
};

TEST_F(ZarudChains, MountsASoundDiskWritableAndFreesTheLeakedBlock) {
    ata->clear_write_log();
    ASSERT_TRUE(mount());
    const fs::ZarudMountReport& report = fs::zarud_mount_report();
    EXPECT_FALSE(report.read_only);
    EXPECT_FALSE(fs::zarud_is_read_only());
    EXPECT_EQ(report.damage, fs::ZarudChainRule::None);
    EXPECT_EQ(report.leaked, 1u);
    EXPECT_EQ(report.reclaimed, 1u);
    // Freeing one leaked block costs one write of the table sector that holds its entry; the file
    // chains in the same sector keep their links.
    EXPECT_EQ(ata->write_log(), std::vector<uint32_t>{fs::zarud_fat_sector(sb, 10)});
    EXPECT_EQ(disk_fat(10), 0u);
    EXPECT_EQ(disk_fat(1), 2u);
    EXPECT_EQ(disk_fat(6), END_OF_CHAIN);
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(read_all(1), pattern(5000, 1));
    ASSERT_TRUE(mount());
    // The first mount repaired the disk and not just its own memory, so the second finds no leak.
    EXPECT_EQ(fs::zarud_mount_report().leaked, 0u);
}

TEST_F(ZarudChains, AReadOnlyMountCountsLeaksButWritesNothing) {
    const std::vector<uint8_t> before = ata->disk();
    const uint32_t writes = ata->write_commands();
    ASSERT_TRUE(mount(fs::ZarudMountMode::ReadOnly));
    EXPECT_TRUE(fs::zarud_is_read_only());
    EXPECT_EQ(fs::zarud_mount_report().damage, fs::ZarudChainRule::None);
    EXPECT_EQ(fs::zarud_mount_report().leaked, 1u);
    EXPECT_EQ(fs::zarud_mount_report().reclaimed, 0u);
    EXPECT_EQ(ata->write_commands(), writes);
    expect_changes_refused(fs::ZarudError::ReadOnly);
    EXPECT_TRUE(ata->disk() == before);
    EXPECT_EQ(read_all(3), pattern(6000, 3)) << "reads go on";
}

TEST_F(ZarudChains, DamagedChainsMountReadOnlyNamingTheRule) {
    using Rule = fs::ZarudChainRule;
    // Files are walked in inode order, and the first to reach a block owns it. For a shared block,
    // inode is the later file and other the owner: when c starts at block 2, a already holds it,
    // which gives 3 and 1. For the other rules both fields name the same file. The block is the
    // number that broke the rule, even when no such block exists, as with 17 and 40.
    const struct {
        const char* name;
        std::function<void(ZarudChains*)> damage;
        Rule rule;
        uint16_t inode, other;
        uint32_t block;
    } cases[] = {
        {"link past block_count", [](ZarudChains* t) { t->set_fat(2, 17); }, Rule::OutOfRange, 1, 1, 17},
        {"first block 0", [](ZarudChains* t) { t->set_first(2, 0); }, Rule::OutOfRange, 2, 2, 0},
        {"first block past block_count", [](ZarudChains* t) { t->set_first(2, 40); }, Rule::OutOfRange, 2, 2, 40},
        {"link into a free block", [](ZarudChains* t) { t->set_fat(1, 4); }, Rule::FreeBlock, 1, 1, 4},
        {"first block free", [](ZarudChains* t) { t->set_first(2, 8); }, Rule::FreeBlock, 2, 2, 8},
        {"loop back to the head", [](ZarudChains* t) { t->set_fat(2, 1); }, Rule::Loop, 1, 1, 1},
        {"block linked to itself", [](ZarudChains* t) { t->set_fat(3, 3); }, Rule::Loop, 2, 2, 3},
        {"two files start at one block", [](ZarudChains* t) { t->set_first(3, 2); }, Rule::Shared, 3, 1, 2},
        {"a tail runs into another file", [](ZarudChains* t) { t->set_fat(6, 3); }, Rule::Shared, 3, 2, 3},
        {"a leaked block taken by two", [](ZarudChains* t) {
             t->set_fat(2, 10);
             t->set_fat(6, 10);
         }, Rule::Shared, 3, 1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        format(32, 16);
        // Builds the whole image again, so each case has one kind of damage and nothing from the
        // case before.
        SetUp();
        c.damage(this);
        const std::vector<uint8_t> before = ata->disk();
        ASSERT_TRUE(mount()) << "a damaged chain does not refuse the mount";
        const fs::ZarudMountReport& report = fs::zarud_mount_report();
        EXPECT_TRUE(report.read_only);
        EXPECT_TRUE(fs::zarud_is_read_only());
        EXPECT_EQ(report.damage, c.rule);
        EXPECT_EQ(report.inode, c.inode);
        EXPECT_EQ(report.other, c.other);
        EXPECT_EQ(report.block, c.block);
        // A block that looks lost on a damaged disk may belong to the part of a file behind the
        // broken link, so freeing it could destroy content.
        EXPECT_EQ(report.reclaimed, 0u) << "nothing is reclaimed on a damaged disk";
        expect_changes_refused(fs::ZarudError::ReadOnly);
        EXPECT_TRUE(ata->disk() == before);
        // The tool's checker agrees that the chains are damaged.
        bool chain_problem = false;
        // The checker may report other problems too, such as blocks cut off by the damage. It is
        // enough that one of them is about a chain.
        for (const zarud_tool::Problem& p : problems()) chain_problem |= p.kind == zarud_tool::ProblemKind::Chain;
        EXPECT_TRUE(chain_problem);
    }
}

// What zarud_log_mount adds to the kernel log after the mount.
std::string mount_log_lines() {
    static char sink[lib::KERNEL_LOG_CAPACITY];
    unsigned long cursor = 0;
    // The buffer is as large as the log, so one read takes what is already there and leaves the
    // cursor at the end. The second read then gets only what zarud_log_mount adds.
    lib::kernel_log_read(sink, sizeof sink, &cursor);
    fs::zarud_log_mount();
    std::string lines(lib::KERNEL_LOG_CAPACITY, '\0');
    // Shrinks the string to the number of bytes read. When nothing was logged the count is 0 and
    // the result is an empty string, which the quiet cases expect.
    lines.resize(lib::kernel_log_read(lines.data(), lines.size(), &cursor));
    return lines;
}

TEST_F(ZarudChains, TheLogNamesTheRuleAndCountsTheReclaimedBlocks) {
    const char* read_only = "; salt okunur baglandi\n";
    const struct {
        const char* name;
        std::function<void(ZarudChains*)> damage;
        fs::ZarudMountMode mode;
        // The count covers all leaked blocks and not chains of them: block 10 together with 11,
        // which links to 12, makes three. A leak that stays gives the same line whether the mount
        // was read-only or its write failed. Damage gives a single line with the rule, the file
        // and the block, and only a shared block names two files.
        std::string lines;
    } cases[] = {
        {"a leaked block", nullptr, fs::ZarudMountMode::Writable, "[ZARUD] 1 sahipsiz blok geri alindi\n"},
        {"nothing to say", [](ZarudChains* t) { t->set_fat(10, 0); }, fs::ZarudMountMode::Writable, ""},
        {"three leaked blocks", [](ZarudChains* t) { t->set_fat(11, 12), t->set_fat(12, END_OF_CHAIN); },
         fs::ZarudMountMode::Writable, "[ZARUD] 3 sahipsiz blok geri alindi\n"},
        {"read-only by request", nullptr, fs::ZarudMountMode::ReadOnly,
         "[ZARUD] salt okunur baglandi\n[ZARUD] 1 sahipsiz blok geri alinamadi\n"},
        {"the reclaim write fails", [](ZarudChains* t) { t->ata->fail_write(1); }, fs::ZarudMountMode::Writable,
         "[ZARUD] 1 sahipsiz blok geri alinamadi\n"},
        {"out of range", [](ZarudChains* t) { t->set_fat(2, 17); }, fs::ZarudMountMode::Writable,
         std::string("[ZARUD] zincir hasari (aralik disi zincir): inode 1, blok 17") + read_only},
        {"into a free block", [](ZarudChains* t) { t->set_first(2, 8); }, fs::ZarudMountMode::Writable,
         std::string("[ZARUD] zincir hasari (bos bloga giden zincir): inode 2, blok 8") + read_only},
        {"a loop", [](ZarudChains* t) { t->set_fat(6, 5); }, fs::ZarudMountMode::Writable,
         std::string("[ZARUD] zincir hasari (donen zincir): inode 3, blok 5") + read_only},
        {"a shared block", [](ZarudChains* t) { t->set_first(3, 2); }, fs::ZarudMountMode::Writable,
         std::string("[ZARUD] zincir hasari (iki dosyada ortak blok): inode 3 ve 1, blok 2") + read_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        format(32, 16);
        SetUp();
        // Runs before the mount, so the write fault of one case hits the first write of the mount,
        // which is the reclaim. The mount itself still succeeds.
        if (c.damage) c.damage(this);
        ASSERT_TRUE(mount(c.mode));
        // Takes back a write fault that may still be armed; 0 means that no write fails.
        ata->fail_write(0);
        EXPECT_EQ(mount_log_lines(), c.lines);
    }
    fs::zarud_mount(nullptr);
    EXPECT_EQ(mount_log_lines(), "") << "nothing mounted, nothing to say";
}

TEST_F(Zarud, TheReclaimWritesEachTableSectorOnceInOrderAndStopsAtAFailure) {
    // 300 blocks need three table sectors of 128 entries. The file keeps a link in two of them,
    // 129 in the second and 4 in the first, so a reclaim that wrote a sector without its live
    // entries would break the file.
    format(32, 300);
    put_file(1, "kept", 0, pattern(5000, 1), {129, 4});
    const std::vector<uint32_t> leaks = {5, 100, 130, 200, 256, 299};  // table sectors 0, 0, 1, 1, 2, 2
    for (uint32_t b : leaks) set_fat(b, END_OF_CHAIN);
    // Taken before the first mount, while all six leaks are still there, so the failure below can
    // be tried on the same disk.
    const std::vector<uint8_t> image = ata->disk();
    ata->clear_write_log();
    ASSERT_TRUE(mount());
    // Six blocks are freed with three writes, one for each table sector, unlike the releases of a
    // replacement, which write one entry at a time.
    EXPECT_EQ(ata->write_log(), (std::vector<uint32_t>{fs::zarud_fat_sector(sb, 0), fs::zarud_fat_sector(sb, 128),
                                                       fs::zarud_fat_sector(sb, 256)}));
    EXPECT_EQ(fs::zarud_mount_report().reclaimed, 6u);
    for (uint32_t b : leaks) EXPECT_EQ(disk_fat(b), 0u) << b;
    EXPECT_EQ(disk_fat(129), 4u);
    EXPECT_EQ(disk_fat(4), END_OF_CHAIN);
    EXPECT_TRUE(problems().empty());

    // The second sector's write fails: the first sector's leaks are freed, the
    // rest stay, the mount stands and is writable; the next mount frees the rest.
    ata->disk() = image;
    // Write 2 is the sector with blocks 130 and 200. Blocks 5 and 100 are freed by then, which
    // gives the 2 reclaimed, and the third sector is not tried any more, so 299 stays marked.
    ata->fail_write(2);
    ASSERT_TRUE(mount());
    ata->fail_write(0);
    EXPECT_FALSE(fs::zarud_is_read_only());
    EXPECT_EQ(fs::zarud_mount_report().leaked, 6u);
    EXPECT_EQ(fs::zarud_mount_report().reclaimed, 2u);
    EXPECT_EQ(disk_fat(5), 0u);
    EXPECT_EQ(disk_fat(130), END_OF_CHAIN);
    EXPECT_EQ(disk_fat(299), END_OF_CHAIN);
    uint16_t made = 0;
    // A leak that could not be freed only costs space, so changes are still allowed.
    EXPECT_TRUE(fs::zarud_create_file("/after", &made));
    ASSERT_TRUE(mount());
    EXPECT_EQ(fs::zarud_mount_report().reclaimed, 4u);
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(read_all(1), pattern(5000, 1));
}

// ---------------------------------------------------------------- deletion and renaming

// /docs (1) with /docs/f (2, blocks 4 and 9) and /docs/sub (3, empty), /g (4, block 2), /e (5, empty file).
class ZarudEntries : public Zarud {
public:
    // Holds a case for each answer of delete and rename: a directory with children, an empty one,
    // files with two blocks, one and none. It mounts the image itself, so a test may start with
    // operations at once.
    void SetUp() override {
        Zarud::SetUp();
        put_inode(1, node("docs", 0, DIR_TYPE));
        put_file(2, "f", 1, pattern(6000, 5), {4, 9});
        put_inode(3, node("sub", 1, DIR_TYPE));
        put_file(4, "g", 0, pattern(10, 6), {2});
        put_file(5, "e", 0, {}, {});
        ASSERT_TRUE(mount());
    }
    bool exists(const std::string& path) {
        ZarudEntry e{};
        return fs::zarud_find(path.c_str(), &e);
    }
};

TEST_F(ZarudEntries, DeletesFilesAndEmptyDirectoriesRecordFirst) {
    // The deletions add up, so the order of the table counts. /docs is refused while it holds f
    // and sub, and goes through once both are gone. At the end only the root is left.
    const struct {
        const char* path;
        fs::ZarudError reason;
        uint16_t inode;
        std::vector<uint32_t> freed;  // blocks released after the record
    } cases[] = {
        {"/nope", fs::ZarudError::NoEntry, 0, {}},
        {"/docs/nope", fs::ZarudError::NoEntry, 0, {}},
        {"/", fs::ZarudError::Invalid, 0, {}},
        {"/docs/..", fs::ZarudError::Invalid, 0, {}},
        {"/docs", fs::ZarudError::NotEmpty, 0, {}},
        {"/docs/f", fs::ZarudError::None, 2, {4, 9}},
        {"/docs/sub/", fs::ZarudError::None, 3, {}},
        {"/e", fs::ZarudError::None, 5, {}},
        {"/docs", fs::ZarudError::None, 1, {}},  // empty now
        {"g", fs::ZarudError::None, 4, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const uint32_t generation = fs::zarud_generation(c.inode);
        ata->clear_write_log();
        const fs::ZarudResult result = fs::zarud_delete(c.path);
        EXPECT_EQ(result.error, c.reason);
        if (c.reason != fs::ZarudError::None) {
            EXPECT_TRUE(ata->write_log().empty());
            continue;
        }
        // The record is cleared before its blocks are released. If a write in between fails, the
        // blocks are only leaked and a later mount can free them; the other way round a live
        // record would point at free blocks. Blocks 4 and 9 share a table sector, which is
        // therefore written twice.
        std::vector<uint32_t> expected = {fs::zarud_inode_sector(sb, c.inode)};
        for (uint32_t b : c.freed) expected.push_back(fs::zarud_fat_sector(sb, b));
        EXPECT_EQ(ata->write_log(), expected);
        EXPECT_FALSE(exists(c.path));
        const ZarudInode freed = disk_inode(c.inode);
        const ZarudInode zero{};
        EXPECT_EQ(std::memcmp(&freed, &zero, 64), 0) << "the record is zeroed on the disk";
        for (uint32_t b : c.freed) EXPECT_EQ(disk_fat(b), 0u) << b;
        EXPECT_NE(fs::zarud_generation(c.inode), generation);
        // Whoever kept the inode number together with its generation can find out that the node is
        // gone, which the number alone can't tell.
        EXPECT_FALSE(fs::zarud_same_node(c.inode, generation));
        EXPECT_TRUE(problems().empty());
    }
    ASSERT_TRUE(mount());
    EXPECT_EQ(fs::zarud_child_count(0), 0u);
    EXPECT_TRUE(problems().empty());
}

TEST_F(ZarudEntries, ADeletedNodeIsNotTheNodeThatReusesItsRecord) {
    // The pair of inode number and generation identifies a node. The number comes back into use
    // soon, since creation takes the lowest free record, and the generation is what tells the old
    // node from the new.
    const uint32_t generation = fs::zarud_generation(2);
    EXPECT_TRUE(fs::zarud_same_node(2, generation));
    ASSERT_TRUE(fs::zarud_delete("/docs/f"));
    uint16_t made = 0;
    ASSERT_TRUE(fs::zarud_create_file("/docs/new", &made));
    ASSERT_EQ(made, 2) << "the lowest free record";
    EXPECT_FALSE(fs::zarud_same_node(2, generation));
    EXPECT_TRUE(fs::zarud_same_node(2, fs::zarud_generation(2)));
    EXPECT_FALSE(fs::zarud_same_node(6, fs::zarud_generation(6))) << "a free record is no node";
    // A rename keeps the node.
    const uint32_t kept = fs::zarud_generation(4);
    // The move changes the name and the parent, but a holder of inode 4 still has the same file.
    ASSERT_TRUE(fs::zarud_rename("/g", "/docs/g2"));
    EXPECT_TRUE(fs::zarud_same_node(4, kept));
}

TEST_F(ZarudEntries, RenamesAndMovesWithOneWriteOfTheRecord) {
    const std::string l47(47, 'r'), l48(48, 'r');
    const struct {
        std::string from, to;
        fs::ZarudError reason;
        // A directory can't move below itself, because /docs/sub/docs would cut the whole branch
        // off from the root. An existing target is never overwritten. A missing parent and a
        // parent that is a file both count as no entry, while a target without a usable last name
        // is invalid.
        std::string found;  // where the node is afterwards
    } cases[] = {
        {"/docs/f", "/docs/h", fs::ZarudError::None, "/docs/h"},
        {"/docs/f", "/f", fs::ZarudError::None, "/f"},
        {"/docs/f", "f2", fs::ZarudError::None, "/f2"},
        {"/docs/f", "/docs/sub/f", fs::ZarudError::None, "/docs/sub/f"},
        {"/docs/f", "/docs/" + l47, fs::ZarudError::None, "/docs/" + l47},
        {"/docs/sub", "/sub", fs::ZarudError::None, "/sub"},
        {"/docs", "/docs/sub/docs", fs::ZarudError::Invalid, "/docs"},
        {"/docs", "/docs/d", fs::ZarudError::Invalid, "/docs"},
        {"/docs/f", "/g", fs::ZarudError::Exists, "/docs/f"},
        {"/docs/f", "/docs/sub", fs::ZarudError::Exists, "/docs/f"},
        {"/docs/f", "/docs//f", fs::ZarudError::None, "/docs/f"},  // its own path: nothing to write
        {"/nope", "/x", fs::ZarudError::NoEntry, ""},
        {"/docs/f", "/nope/f", fs::ZarudError::NoEntry, "/docs/f"},
        {"/docs/f", "/g/f", fs::ZarudError::NoEntry, "/docs/f"},
        {"/", "/x", fs::ZarudError::Invalid, "/"},
        {"/docs/f", "/docs/" + l48, fs::ZarudError::Invalid, "/docs/f"},
        {"/docs/f", "/docs/..", fs::ZarudError::Invalid, "/docs/f"},
        {"/docs/f", "/docs/", fs::ZarudError::Invalid, "/docs/f"},
        {"/docs/f", "", fs::ZarudError::Invalid, "/docs/f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        format(32, 16);
        // Mounts a fresh image for each case, so every rename starts from the same tree.
        SetUp();
        ZarudEntry before{};
        const bool had = fs::zarud_find(c.from.c_str(), &before);
        ata->clear_write_log();
        EXPECT_EQ(fs::zarud_rename(c.from.c_str(), c.to.c_str()).error, c.reason);
        const bool moved = c.reason == fs::ZarudError::None && c.found != c.from && c.to != "/docs//f";
        if (moved) {
            // The name and the parent lie in the same record, so one sector write makes the whole
            // change and there is no moment with both paths or neither. The blocks of the file are
            // not touched.
            EXPECT_EQ(ata->write_log(), std::vector<uint32_t>{fs::zarud_inode_sector(sb, before.inode)});
            EXPECT_FALSE(exists(c.from));
        } else {
            EXPECT_TRUE(ata->write_log().empty());
        }
        // A source that never existed has no inode to follow, so the checks after a remount are
        // left out.
        if (!had) continue;
        ASSERT_TRUE(mount());  // written through
        ZarudEntry after{};
        ASSERT_TRUE(fs::zarud_find(c.found.c_str(), &after));
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.size, before.size);
        if (before.inode == 2) {
            EXPECT_EQ(read_all(2), pattern(6000, 5));
        }
        const ZarudInode record = disk_inode(before.inode);
        const size_t length = strnlen(record.name, 48);
        // All bytes after the name have to be zero, so no rest of an earlier, longer name remains
        // in the record.
        for (size_t k = length; k < 48; ++k) EXPECT_EQ(record.name[k], 0) << "name zero-padded";
        EXPECT_TRUE(problems().empty());
    }
}

// ---------------------------------------------------------------- creation

TEST_F(Zarud, CreatesFilesAndDirectories) {
    ASSERT_TRUE(mount());
    uint16_t docs = 0, note = 0, plain = 0, nested = 0;
    ata->clear_write_log();
    ASSERT_TRUE(fs::zarud_create_directory("/docs", &docs));
    EXPECT_EQ(docs, 1);
    // A new directory costs one write, that of its own record. The parent's record holds no list
    // of children and stays as it is.
    EXPECT_EQ(ata->write_log(), std::vector<uint32_t>{fs::zarud_inode_sector(sb, 1)});
    ASSERT_TRUE(fs::zarud_create_file("/docs/a.txt", &note));
    ASSERT_TRUE(fs::zarud_create_file("plain.txt", &plain));
    ASSERT_TRUE(fs::zarud_create_file("/docs//b.txt", &nested));
    EXPECT_EQ(note, 2);
    EXPECT_EQ(plain, 3);
    EXPECT_EQ(nested, 4);
    EXPECT_EQ(fs::zarud_parent_inode(plain), 0);
    EXPECT_EQ(fs::zarud_parent_inode(nested), docs);

    // The record on disk: zero padded name, no block, the parent, the type, used.
    ZarudInode expected = node("a.txt", docs, FILE_TYPE);
    ZarudInode actual = disk_inode(note);
    // Compares all 64 bytes, so a stray value in a byte that no lookup reads would be found as
    // well.
    EXPECT_EQ(std::memcmp(&actual, &expected, 64), 0);
    expected = node("docs", 0, DIR_TYPE);
    actual = disk_inode(docs);
    EXPECT_EQ(std::memcmp(&actual, &expected, 64), 0);

    ASSERT_TRUE(mount());
    ZarudEntry e{};
    EXPECT_TRUE(fs::zarud_find("/docs/a.txt", &e));
    EXPECT_EQ(e.type, ZarudNodeType::File);
    EXPECT_TRUE(fs::zarud_find("/docs/b.txt", &e));
    EXPECT_TRUE(problems().empty());
}

TEST_F(Zarud, RefusesBadCreations) {
    put_inode(1, node("notes.txt", 0, FILE_TYPE));
    put_inode(2, node("docs", 0, DIR_TYPE));
    ASSERT_TRUE(mount());
    // A name of 48 characters is refused and not cut to 47; the same name with 47 characters is
    // created once and then refused as a duplicate, so the order of these cases matters.
    const std::string l47(47, 'n'), l48(48, 'n');
    const struct {
        std::string path;
        bool ok;
    } cases[] = {
        {"/missing/a.txt", false}, {"/notes.txt/a", false}, {"/docs", false},
        {"docs", false},           {"/docs/", false},       {"/docs/.", false},
        {"/docs/..", false},       {"", false},             {"/", false},
        {"/" + l48, false},        {"/" + l47, true},       {"/docs/" + l48, false},
        {"/" + l47, false},  // exists now
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A value that no creation can return, since a table has at most 256 records. It shows
        // that a refused call leaves the caller's variable alone.
        uint16_t made = 999;
        const uint32_t writes = ata->write_commands();
        EXPECT_EQ(fs::zarud_create_file(c.path.c_str(), &made), c.ok);
        if (!c.ok) {
            EXPECT_EQ(made, 999);
            EXPECT_EQ(ata->write_commands(), writes);
        }
    }
    uint16_t made;
    EXPECT_FALSE(fs::zarud_create_file(nullptr, &made));
    EXPECT_FALSE(fs::zarud_create_directory("/x", nullptr));
}

TEST_F(Zarud, EnforcesThePathLengthLimit) {
    ASSERT_TRUE(mount());
    // Three levels of a slash and 40 characters make 123 characters. Adding /four gives 128, which
    // is refused, and /two gives 127, which is the longest path allowed.
    const std::string dirs = "/" + std::string(40, 'a') + "/" + std::string(40, 'b') + "/" + std::string(40, 'c');
    uint16_t made;
    // A creation does not make missing parents, so the three levels are made from the top down:
    // the first 41 characters, then 82, then all 123.
    ASSERT_TRUE(fs::zarud_create_directory(dirs.substr(0, 41).c_str(), &made));
    ASSERT_TRUE(fs::zarud_create_directory(dirs.substr(0, 82).c_str(), &made));
    ASSERT_TRUE(fs::zarud_create_directory(dirs.c_str(), &made));
    const uint32_t writes = ata->write_commands();
    EXPECT_FALSE(fs::zarud_create_file((dirs + "/four").c_str(), &made));  // 128 characters
    EXPECT_EQ(ata->write_commands(), writes);
    EXPECT_TRUE(fs::zarud_create_file((dirs + "/two").c_str(), &made));  // 127 characters
    ZarudEntry e{};
    EXPECT_TRUE(fs::zarud_find((dirs + "/two").c_str(), &e));
}

TEST_F(Zarud, TakesTheLowestFreeRecordAndStopsWhenFull) {
    format(256, 4);
    // Fills the largest allowed table except for record 17. The new file has to land in that hole,
    // and after it no record is left for a file or a directory.
    for (uint16_t i = 1; i < 256; ++i) {
        if (i != 17) put_inode(i, node(("n" + std::to_string(i)).c_str(), 0, FILE_TYPE));
    }
    ASSERT_TRUE(mount());
    uint16_t made = 0;
    ASSERT_TRUE(fs::zarud_create_file("/new", &made));
    EXPECT_EQ(made, 17);
    EXPECT_FALSE(fs::zarud_create_file("/another", &made));
    EXPECT_FALSE(fs::zarud_create_directory("/dir", &made));
}

// ---------------------------------------------------------------- lock

TEST_F(ZarudFiles, DisablesInterruptsForTransfersAndRestoresThem) {
    std::vector<bool> during;
    // Called for each command the drive receives, so the state is noted in the middle of an
    // operation and not only before and after it.
    ata->on_command = [&](uint8_t) { during.push_back(fake::interrupts_enabled()); };
    // Both starting states are tried, because code that simply switched interrupts on at the end
    // would pass the first round and fail the second.
    for (bool initially : {true, false}) {
        SCOPED_TRACE(initially);
        fake::set_interrupts_enabled(initially);
        during.clear();
        uint8_t buffer[64];
        uint32_t got;
        uint16_t made;
        ASSERT_TRUE(fs::zarud_read_file_range(1, 0, buffer, 64, &got));
        ASSERT_TRUE(fs::zarud_replace_file(4, buffer, 64));
        // The image is kept between the rounds, so the second one needs a name of its own.
        ASSERT_TRUE(fs::zarud_create_file(initially ? "/n1" : "/n2", &made));
        EXPECT_FALSE(during.empty());
        for (bool on : during) EXPECT_FALSE(on);
        EXPECT_EQ(fake::interrupts_enabled(), initially);
    }
}

TEST_F(ZarudFiles, WaitsForTheLockWithPauses) {
    fake::set_interrupts_enabled(false);
    // Holds the lock as another user would. The optional lets the hook below release it early,
    // while the read is waiting.
    std::optional<fs::ZarudGuard> held;
    held.emplace();
    // Lookups and listings read memory only and do not wait.
    ZarudEntry e{};
    // The pause hook is not set yet, so nothing could release the lock here. If one of these calls
    // waited for it, the test would never end.
    EXPECT_TRUE(fs::zarud_find("/five", &e));
    EXPECT_EQ(fs::zarud_child_count(0), 4u);

    int pauses = 0;
    fake::set_pause_hook([&] {
        // The read can go on only when the guard is gone. Exactly three pauses show that it waited
        // by pausing and took the lock as soon as it was free.
        if (++pauses == 3) held.reset();  // the other holder finishes
    });
    uint8_t buffer[16];
    uint32_t got = 0;
    EXPECT_TRUE(fs::zarud_read_file_range(1, 0, buffer, 16, &got));
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(got, 16u);
    // The hook refers to local variables of this test and must not be called after they are gone.
    fake::set_pause_hook(nullptr);
}

// ---------------------------------------------------------------- fault injection

// Each case runs an operation once to count its sector writes, then again on
// the original image with the 1st, 2nd, ... last write failing, remounting
// after each: the old state or the new one is in force, and only leaked blocks
// may remain.
struct FaultCase {
    const char* name;
    std::vector<uint8_t> old_content;
    std::vector<uint8_t> new_content;
};

TEST_F(Zarud, SurvivesAFailureOfAnyWriteOfAReplacement) {
    const FaultCase cases[] = {
        {"two blocks to two blocks", pattern(5000, 1), pattern(6000, 2)},
        {"one block to empty", pattern(100, 3), {}},
        {"empty to two blocks", {}, pattern(8192, 4)},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        format(32, 16);
        put_inode(1, node("docs", 0, DIR_TYPE));
        std::vector<uint32_t> old_blocks;
        // Gives the old file blocks 3 and 5, or only as many as it needs: 5000 bytes take both,
        // 100 bytes take 3 and an empty file takes none.
        for (uint32_t b = 0; b * 4096 < c.old_content.size(); ++b) old_blocks.push_back(3 + 2 * b);
        put_file(2, "f", 1, c.old_content, old_blocks);
        const std::vector<uint8_t> original = ata->disk();

        ASSERT_TRUE(mount());
        const uint32_t before = ata->write_commands();
        ASSERT_TRUE(fs::zarud_replace_file(2, c.new_content.data(), uint32_t(c.new_content.size())));
        // Measures how many writes the operation needs instead of fixing the number, so the loop
        // still reaches every one of them if the write pattern changes.
        const uint32_t total = ata->write_commands() - before;
        ASSERT_GT(total, 0u);

        for (uint32_t k = 1; k <= total; ++k) {
            SCOPED_TRACE(testing::Message() << "failing write " << k << " of " << total);
            ata->disk() = original;
            // Restoring the bytes does not change what the file system holds in memory, so it has
            // to mount again. The fault is armed only after that, which makes k count the writes
            // of the replacement alone.
            ASSERT_TRUE(mount());
            ata->fail_write(k);
            // The call reports failure at every k, even when only the release of an old block
            // failed and the new content is already in force. A false result therefore does not
            // prove that the file is unchanged.
            EXPECT_FALSE(fs::zarud_replace_file(2, c.new_content.data(), uint32_t(c.new_content.size())));
            // Disarmed before the remount, so the reclaim of leaked blocks can write.
            ata->fail_write(0);
            ASSERT_TRUE(mount());
            const std::vector<uint8_t> now = read_all(2);
            // Anything else would be a mixture. A failure up to the write of the record leaves the
            // old content, and a failure in the releases after it leaves the new.
            EXPECT_TRUE(now == c.old_content || now == c.new_content);
            for (const zarud_tool::Problem& p : problems()) {
                EXPECT_EQ(p.kind, zarud_tool::ProblemKind::LeakedBlocks) << p.text;
            }
        }
    }
}

TEST_F(Zarud, SurvivesAFailureOfTheWriteOfACreation) {
    for (bool directory : {false, true}) {
        SCOPED_TRACE(directory);
        format(32, 16);
        put_inode(1, node("docs", 0, DIR_TYPE));
        ASSERT_TRUE(mount());
        const std::vector<uint8_t> original = ata->disk();
        auto create = [&] {
            uint16_t made;
            // Both branches use the same path, so either kind must leave the name free after a
            // failure.
            return directory ? fs::zarud_create_directory("/docs/new", &made)
                             : fs::zarud_create_file("/docs/new", &made);
        };
        const uint32_t before = ata->write_commands();
        ASSERT_TRUE(create());
        const uint32_t total = ata->write_commands() - before;
        // One write means there is no state in between: the record is on the disk or it is not,
        // and no block can leak.
        EXPECT_EQ(total, 1u);
        for (uint32_t k = 1; k <= total; ++k) {
            ata->disk() = original;
            ASSERT_TRUE(mount());
            ata->fail_write(k);
            EXPECT_FALSE(create());
            ZarudEntry e{};
            // Looked up before the remount, so the answer comes from memory. An entry that
            // appeared there although its write failed would vanish at the next mount.
            EXPECT_FALSE(fs::zarud_find("/docs/new", &e));  // memory unchanged too
            ata->fail_write(0);
            ASSERT_TRUE(mount());
            EXPECT_FALSE(fs::zarud_find("/docs/new", &e));
            EXPECT_TRUE(problems().empty());
            // The failed attempt must leave neither a taken record nor a taken name behind, or
            // this second try would be refused.
            EXPECT_TRUE(create());  // and the creation can be done again
        }
    }
}

}  // namespace
