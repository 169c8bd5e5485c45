// Crash consistency of ZARUD's disk write orders: the ATA channel model
// loses power at each sector write of zarud_replace_file, zarud_create_file
// and zarud_create_directory in turn, either dropping that sector or tearing
// it after its first half, and dropping every later one. After each cut the
// disk must mount again, a replaced file must hold exactly its old or its
// new content (old until the inode record is written, new from then on),
// a created entry must exist whole or not at all, and the image checker of
// the zarud tool may report leaked blocks and nothing else. The file system
// must also stay usable: the interrupted operation can be done again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "devices/ata_pio.h"
#include "fake_ata.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fs/zarud.h"

namespace {

using fs::END_OF_CHAIN;
using fs::ZarudEntry;
using fs::ZarudInode;
using fs::ZarudNodeType;
using fs::ZarudSuperblock;
using zarud_tool::Problem;
using zarud_tool::ProblemKind;

constexpr uint8_t FILE_TYPE = 1;
constexpr uint8_t DIR_TYPE = 2;
constexpr uint32_t HALF_SECTOR = 256;

ZarudInode node(const std::string& name, uint16_t parent, uint8_t type, uint32_t size = 0,
                uint32_t first = END_OF_CHAIN) {
    ZarudInode r{};
    std::strncpy(r.name, name.c_str(), 47);
    r.size = size;
    r.first_block = first;
    r.parent = parent;
    r.type = type;
    r.flags = fs::NODE_USED;
    return r;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(seed + i * 13 + (i >> 8));
    return data;
}

// How the n-th write is cut: lost whole, or torn after its first half.
struct CutMode {
    const char* name;
    uint32_t torn_bytes;
};
constexpr CutMode CUT_MODES[] = {{"sector lost", 0}, {"sector torn in half", HALF_SECTOR}};

class ZarudCrash : public ::testing::Test {
public:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
    }
    void TearDown() override {
        fake::reset_ports();
        fake::reset_cpu();
        fs::zarud_mount(nullptr);
    }

    // A fresh image: the root at inode 0 and directory "docs" at inode 1.
    void format(uint32_t inodes, uint32_t blocks) {
        sb = fs::zarud_layout(inodes, blocks, 0);
        ata.emplace(uint32_t(sb.total_sectors));
        ata->set_busy_polls(0);
        ata->attach();
        std::memcpy(at(0), &sb, sizeof sb);
        put_inode(0, node("/", 0, DIR_TYPE));
        put_inode(1, node("docs", 0, DIR_TYPE));
    }
    bool mount(fs::ZarudMountMode mode = fs::ZarudMountMode::Writable) {
        disk = device::AtaPioDisk();
        return disk.initialize() && fs::zarud_mount(&disk, mode);
    }

    uint8_t* at(uint32_t sector) { return &ata->disk()[size_t(sector) * 512]; }
    void put_inode(uint32_t i, const ZarudInode& r) {
        std::memcpy(at(fs::zarud_inode_sector(sb, i)) + fs::zarud_inode_offset(i), &r, 64);
    }
    void set_fat(uint32_t b, uint32_t v) { std::memcpy(at(fs::zarud_fat_sector(sb, b)) + fs::zarud_fat_offset(b), &v, 4); }
    // File record `i` in docs whose content lies in blocks first, first + 1, ... (or in `blocks`).
    void put_file(uint32_t i, const std::string& name, const std::vector<uint8_t>& data, std::vector<uint32_t> blocks) {
        for (size_t k = 0; k < blocks.size(); ++k) {
            const size_t start = k * 4096;
            if (start < data.size())
                std::memcpy(at(fs::zarud_block_sector(sb, blocks[k])), data.data() + start,
                            std::min<size_t>(4096, data.size() - start));
            set_fat(blocks[k], k + 1 < blocks.size() ? blocks[k + 1] : END_OF_CHAIN);
        }
        put_inode(i, node(name, 1, FILE_TYPE, uint32_t(data.size()), blocks.empty() ? END_OF_CHAIN : blocks[0]));
    }

    std::optional<std::vector<uint8_t>> read_all(uint16_t inode) {
        ZarudEntry e{};
        if (!fs::zarud_get_inode(inode, &e) || e.type != ZarudNodeType::File) return std::nullopt;
        std::vector<uint8_t> data(e.size + 1);  // never empty: a null buffer is refused
        uint32_t got = 0;
        if (!fs::zarud_read_file(inode, data.data(), e.size, &got) || got != e.size) return std::nullopt;
        data.resize(got);
        return data;
    }

    std::vector<Problem> problems() { return zarud_tool::check_image(ata->disk().data(), ata->disk().size()); }
    // Only blocks marked used that no file owns, the leak the write orders
    // allow; returns how many blocks the checker reports leaked.
    uint32_t expect_leaks_at_most() {
        uint32_t leaked = 0;
        for (const Problem& p : problems()) {
            EXPECT_EQ(p.kind, ProblemKind::LeakedBlocks) << p.text;
            uint32_t first = 0, last = 0;
            if (std::sscanf(p.text.c_str(), "blocks %u-%u", &first, &last) == 2) {
                leaked += last - first + 1;
            } else if (std::sscanf(p.text.c_str(), "block %u", &first) == 1) {
                ++leaked;
            }
        }
        return leaked;
    }
    // A writable mount frees exactly the leaked blocks and leaves a clean disk.
    void expect_reclaimed(uint32_t leaked) {
        ASSERT_TRUE(mount());
        EXPECT_FALSE(fs::zarud_mount_report().read_only);
        EXPECT_EQ(fs::zarud_mount_report().leaked, leaked);
        EXPECT_EQ(fs::zarud_mount_report().reclaimed, leaked);
        for (const Problem& p : problems()) ADD_FAILURE() << "after the reclaim: " << p.text;
    }

    // Runs `operation` on a fresh mount of `image` and returns the LBAs it wrote, in order.
    template <typename Operation>
    std::vector<uint32_t> dry_run(const std::vector<uint8_t>& image, Operation operation) {
        ata->disk() = image;
        EXPECT_TRUE(mount());
        ata->clear_write_log();
        EXPECT_TRUE(operation());
        std::vector<uint32_t> lbas = ata->write_log();
        EXPECT_TRUE(mount());
        EXPECT_TRUE(problems().empty());
        return lbas;
    }

    // Restores `image`, mounts it, runs `operation` with the power cut at write k, then
    // powers up again and remounts read-only (which must succeed), so the disk
    // stays as the cut left it.
    template <typename Operation>
    void crash_at(const std::vector<uint8_t>& image, uint32_t k, const CutMode& mode, Operation operation) {
        ata->restore_power();
        ata->disk() = image;
        ASSERT_TRUE(mount());
        ata->cut_power_at_write(k, mode.torn_bytes);
        operation();
        ASSERT_TRUE(ata->power_lost()) << "the operation made fewer than " << k << " writes";
        ata->restore_power();
        ASSERT_TRUE(mount(fs::ZarudMountMode::ReadOnly)) << "the disk no longer mounts";
        EXPECT_EQ(fs::zarud_mount_report().damage, fs::ZarudChainRule::None) << "the chain check finds damage";
    }

    ZarudSuperblock sb{};
    std::optional<fake::FakeAta> ata;
    device::AtaPioDisk disk;
};

// ---------------------------------------------------------------- replacement

struct ReplaceCase {
    const char* name;
    uint32_t blocks;         // of the file system
    uint16_t inode;          // of the replaced file (0..3: first half of its inode sector, 4..7: second)
    std::vector<uint8_t> old_content;
    std::vector<uint32_t> old_blocks;
    std::vector<uint8_t> new_content;
    uint32_t filler_blocks;  // blocks 1..n belong to another file, so the new blocks lie above them
};

TEST_F(ZarudCrash, ReplacementKeepsTheOldOrTheNewContentAtEveryCut) {
    const ReplaceCase cases[] = {
        {"two blocks to two blocks", 16, 2, pattern(5000, 1), {3, 5}, pattern(6000, 2), 0},
        {"one block to empty", 16, 5, pattern(100, 3), {2}, {}, 0},
        {"empty to two blocks", 16, 6, {}, {}, pattern(8192, 4), 0},
        {"one block to one block", 16, 3, pattern(4096, 5), {1}, pattern(1, 6), 0},
        // New links in the second half of the allocation sector, the old one in the first.
        {"links in the second half", 80, 4, pattern(300, 7), {70}, pattern(8000, 8), 63},
        // The two new links in different allocation sectors (entries 127 and 128).
        {"links across two sectors", 140, 7, pattern(4097, 9), {130, 135}, pattern(7000, 10), 126},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        format(32, c.blocks);
        const std::vector<uint8_t> filler = pattern(c.filler_blocks * 4096, 99);
        if (c.filler_blocks > 0) {
            std::vector<uint32_t> filler_chain;
            for (uint32_t b = 1; b <= c.filler_blocks; ++b) filler_chain.push_back(b);
            put_file(9, "filler", filler, filler_chain);
        }
        put_file(c.inode, "target", c.old_content, c.old_blocks);
        const std::vector<uint8_t> image = ata->disk();
        auto replace = [&] {
            return fs::zarud_replace_file(c.inode, c.new_content.data(), uint32_t(c.new_content.size()));
        };

        const std::vector<uint32_t> writes = dry_run(image, replace);
        ASSERT_EQ(read_all(c.inode), c.new_content);
        // The inode record is written once; it is the commit point.
        const uint32_t inode_lba = fs::zarud_inode_sector(sb, c.inode);
        uint32_t commit = 0;
        for (uint32_t k = 0; k < writes.size(); ++k) {
            if (writes[k] == inode_lba) {
                EXPECT_EQ(commit, 0u) << "inode sector written twice";
                commit = k + 1;
            }
        }
        ASSERT_GT(commit, 0u);
        const bool commit_in_first_half = fs::zarud_inode_offset(c.inode) + 64 <= HALF_SECTOR;

        for (const CutMode& mode : CUT_MODES) {
            for (uint32_t k = 1; k <= writes.size(); ++k) {
                SCOPED_TRACE(testing::Message() << mode.name << " at write " << k << " of " << writes.size());
                crash_at(image, k, mode, replace);
                if (HasFatalFailure()) return;
                const std::optional<std::vector<uint8_t>> now = read_all(c.inode);
                ASSERT_TRUE(now.has_value()) << "the file cannot be read";
                // Old before the commit write, new after it; a torn commit sector holds the
                // new record exactly when the record lies in its first half.
                const bool committed = k > commit || (k == commit && mode.torn_bytes > 0 && commit_in_first_half);
                EXPECT_EQ(*now, committed ? c.new_content : c.old_content);
                if (c.filler_blocks > 0) {
                    EXPECT_EQ(read_all(9), filler);
                }
                expect_reclaimed(expect_leaks_at_most());
                EXPECT_EQ(read_all(c.inode), committed ? c.new_content : c.old_content) << "after the reclaim";

                // The interrupted replacement can be done again on the recovered disk.
                EXPECT_TRUE(replace());
                EXPECT_EQ(read_all(c.inode), c.new_content);
                ASSERT_TRUE(mount());
                EXPECT_EQ(read_all(c.inode), c.new_content);
                expect_leaks_at_most();
            }
        }
    }
}

// A cut during the release of the old chain leaves only the blocks not yet
// released as leaks, and they are reported as such.
TEST_F(ZarudCrash, ACutDuringTheReleaseLeavesOnlyReportedLeaks) {
    format(32, 16);
    put_file(2, "target", pattern(6000, 1), {7, 9});
    const std::vector<uint8_t> image = ata->disk();
    const std::vector<uint8_t> fresh = pattern(10, 2);
    auto replace = [&] { return fs::zarud_replace_file(2, fresh.data(), uint32_t(fresh.size())); };
    // Data of block 1 (8 sectors), its link, the inode, then blocks 7 and 9 released.
    const std::vector<uint32_t> writes = dry_run(image, replace);
    ASSERT_EQ(writes.size(), 8u + 1 + 1 + 2);
    crash_at(image, 12, CUT_MODES[0], replace);  // block 7 released, block 9 not
    EXPECT_EQ(read_all(2), fresh);
    const std::vector<Problem> found = problems();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, ProblemKind::LeakedBlocks);
    EXPECT_EQ(found[0].text, "block 9 is marked used but no file owns it");
    expect_reclaimed(1);
    EXPECT_EQ(read_all(2), fresh);
}

// ---------------------------------------------------------------- creation

struct CreateCase {
    const char* name;
    bool directory;
    uint16_t slot;  // the record the creation takes (lower records are filled first)
};

TEST_F(ZarudCrash, CreationLeavesTheEntryWholeOrAbsentAtEveryCut) {
    const CreateCase cases[] = {
        {"file in the first half of its sector", false, 2},
        {"directory in the first half of its sector", true, 3},
        {"file in the second half of its sector", false, 6},
        {"directory in the second half of its sector", true, 7},
        {"file in the second inode sector", false, 12},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        format(32, 4);
        for (uint16_t i = 2; i < c.slot; ++i) put_inode(i, node("n" + std::to_string(i), 1, FILE_TYPE));
        const std::vector<uint8_t> image = ata->disk();
        const char* path = "/docs/new";
        auto create = [&] {
            uint16_t made = 0;
            const bool ok = c.directory ? fs::zarud_create_directory(path, &made) : fs::zarud_create_file(path, &made);
            return ok && made == c.slot;
        };
        const std::vector<uint32_t> writes = dry_run(image, create);
        ASSERT_EQ(writes, std::vector<uint32_t>{fs::zarud_inode_sector(sb, c.slot)});
        const bool in_first_half = fs::zarud_inode_offset(c.slot) + 64 <= HALF_SECTOR;
        const uint32_t children_before = c.slot - 2;

        for (const CutMode& mode : CUT_MODES) {
            SCOPED_TRACE(mode.name);
            crash_at(image, 1, mode, create);
            if (HasFatalFailure()) return;
            const bool exists = mode.torn_bytes > 0 && in_first_half;
            ZarudEntry e{};
            ASSERT_EQ(fs::zarud_find(path, &e), exists);
            EXPECT_EQ(fs::zarud_child_count(1), children_before + (exists ? 1 : 0));
            if (exists) {
                EXPECT_EQ(e.inode, c.slot);
                EXPECT_EQ(e.type, c.directory ? ZarudNodeType::Directory : ZarudNodeType::File);
                EXPECT_EQ(e.size, 0u);
                EXPECT_STREQ(e.name, "new");
                EXPECT_EQ(fs::zarud_parent_inode(e.inode), 1);
                char where[32];
                EXPECT_TRUE(fs::zarud_get_path(e.inode, where, sizeof where));
                EXPECT_STREQ(where, path);
            }
            // A creation leaves no leak behind: the checker finds nothing at all.
            for (const Problem& p : problems()) ADD_FAILURE() << p.text;
            expect_reclaimed(0);
            // Done again, it succeeds exactly when the entry is absent.
            EXPECT_EQ(create(), !exists);
            ASSERT_TRUE(mount());
            EXPECT_TRUE(fs::zarud_find(path, &e));
            EXPECT_EQ(e.inode, c.slot);
        }
    }
}

// ---------------------------------------------------------------- deletion

struct DeleteCase {
    const char* name;
    const char* path;
    uint16_t inode;  // of the deleted entry
    bool directory;
    std::vector<uint8_t> content;
    std::vector<uint32_t> blocks;
};

TEST_F(ZarudCrash, DeletionLeavesTheEntryWholeOrGoneAtEveryCut) {
    const DeleteCase cases[] = {
        {"a file of two blocks, first half of its sector", "/docs/target", 2, false, pattern(6000, 1), {3, 7}},
        {"a file of one block, second half of its sector", "/docs/target", 5, false, pattern(100, 2), {2}},
        {"a file whose links lie in two table sectors", "/docs/target", 6, false, pattern(5000, 3), {127, 128}},
        {"an empty file", "/docs/target", 3, false, {}, {}},
        {"an empty directory", "/docs/target", 7, true, {}, {}},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        format(32, 140);
        put_file(9, "other", pattern(4096, 9), {1});  // a neighbour that must stay whole
        if (c.directory) {
            put_inode(c.inode, node("target", 1, DIR_TYPE));
        } else {
            put_file(c.inode, "target", c.content, c.blocks);
        }
        const std::vector<uint8_t> image = ata->disk();
        auto remove = [&] { return bool(fs::zarud_delete(c.path)); };
        const std::vector<uint32_t> writes = dry_run(image, remove);
        ASSERT_EQ(writes.size(), 1 + (c.blocks.empty() ? 0 : (c.blocks.back() >= 128 ? 2 : c.blocks.size())));
        ASSERT_EQ(writes[0], fs::zarud_inode_sector(sb, c.inode)) << "the record goes first";
        const bool record_in_first_half = fs::zarud_inode_offset(c.inode) + 64 <= HALF_SECTOR;

        for (const CutMode& mode : CUT_MODES) {
            for (uint32_t k = 1; k <= writes.size(); ++k) {
                SCOPED_TRACE(testing::Message() << mode.name << " at write " << k << " of " << writes.size());
                crash_at(image, k, mode, remove);
                if (HasFatalFailure()) return;
                const bool gone = k > 1 || (mode.torn_bytes > 0 && record_in_first_half);
                ZarudEntry e{};
                ASSERT_EQ(fs::zarud_find(c.path, &e), !gone);
                if (!gone) {
                    EXPECT_EQ(e.inode, c.inode);
                    if (!c.directory) {
                        EXPECT_EQ(read_all(c.inode), c.content) << "a file still there is whole";
                    }
                }
                EXPECT_EQ(read_all(9), pattern(4096, 9));
                expect_reclaimed(expect_leaks_at_most());
                EXPECT_EQ(fs::zarud_delete(c.path).error, gone ? fs::ZarudError::NoEntry : fs::ZarudError::None);
                ASSERT_TRUE(mount());
                EXPECT_FALSE(fs::zarud_find(c.path, &e));
                for (const Problem& p : problems()) ADD_FAILURE() << "after deleting again: " << p.text;
            }
        }
    }
}

// ---------------------------------------------------------------- renaming

TEST_F(ZarudCrash, RenamingLeavesExactlyOneNameAtEveryCut) {
    const struct {
        const char* name;
        uint16_t inode;
        const char* from;
        const char* to;
    } cases[] = {
        {"a file into another directory, first half", 2, "/docs/f", "/g"},
        {"a file renamed in place, second half", 6, "/docs/f", "/docs/renamed"},
        {"a directory into a sibling", 12, "/docs/f", "/docs/side/f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        format(32, 16);
        put_inode(3, node("side", 1, DIR_TYPE));
        const std::vector<uint8_t> content = pattern(5000, 4);
        const bool directory = c.inode == 12;
        if (directory) {
            put_inode(c.inode, node("f", 1, DIR_TYPE));
            put_inode(13, node("inner", c.inode, FILE_TYPE));
        } else {
            put_file(c.inode, "f", content, {4, 6});
        }
        const std::vector<uint8_t> image = ata->disk();
        auto rename = [&] { return bool(fs::zarud_rename(c.from, c.to)); };
        const std::vector<uint32_t> writes = dry_run(image, rename);
        ASSERT_EQ(writes, std::vector<uint32_t>{fs::zarud_inode_sector(sb, c.inode)});
        const bool in_first_half = fs::zarud_inode_offset(c.inode) + 64 <= HALF_SECTOR;
        for (const CutMode& mode : CUT_MODES) {
            SCOPED_TRACE(mode.name);
            crash_at(image, 1, mode, rename);
            if (HasFatalFailure()) return;
            const bool moved = mode.torn_bytes > 0 && in_first_half;
            ZarudEntry old_entry{}, new_entry{};
            EXPECT_EQ(fs::zarud_find(c.from, &old_entry), !moved);
            EXPECT_EQ(fs::zarud_find(c.to, &new_entry), moved);
            const ZarudEntry& found = moved ? new_entry : old_entry;
            EXPECT_EQ(found.inode, c.inode);
            if (directory) {
                const std::string inner = std::string(moved ? c.to : c.from) + "/inner";
                ZarudEntry e{};
                EXPECT_TRUE(fs::zarud_find(inner.c_str(), &e)) << "the directory keeps its entries";
            } else {
                EXPECT_EQ(read_all(c.inode), content);
            }
            // Nothing at all to repair, not even a leak.
            for (const Problem& p : problems()) ADD_FAILURE() << p.text;
            expect_reclaimed(0);
            EXPECT_TRUE(rename() != moved) << "done again, it succeeds unless it had happened";
        }
    }
}

// ---------------------------------------------------------------- reclaim

// The mount's reclaim is itself cut at each of its writes: the disk keeps
// only fewer leaks, every file stays whole, and the next mount finishes it.
TEST_F(ZarudCrash, AReclaimCutAtAnyWriteLeavesOnlyFewerLeaks) {
    format(32, 300);
    put_file(2, "a", pattern(6000, 5), {126, 129});
    put_file(3, "b", pattern(300, 6), {260});
    const std::vector<uint32_t> leaks = {1, 127, 128, 200, 255, 256, 299};
    for (uint32_t b : leaks) set_fat(b, END_OF_CHAIN);
    const std::vector<uint8_t> image = ata->disk();
    ata->disk() = image;
    ata->clear_write_log();
    ASSERT_TRUE(mount());
    const std::vector<uint32_t> writes = ata->write_log();
    ASSERT_EQ(writes.size(), 3u);
    for (const CutMode& mode : CUT_MODES) {
        for (uint32_t k = 1; k <= writes.size(); ++k) {
            SCOPED_TRACE(testing::Message() << mode.name << " at write " << k);
            ata->restore_power();
            ata->disk() = image;
            ata->cut_power_at_write(k, mode.torn_bytes);
            ASSERT_TRUE(mount());
            ASSERT_TRUE(ata->power_lost());
            ata->restore_power();
            ASSERT_TRUE(mount(fs::ZarudMountMode::ReadOnly));
            EXPECT_EQ(fs::zarud_mount_report().damage, fs::ZarudChainRule::None);
            const uint32_t left = expect_leaks_at_most();
            EXPECT_LE(left, leaks.size());
            EXPECT_EQ(fs::zarud_mount_report().leaked, left);
            EXPECT_EQ(read_all(2), pattern(6000, 5));
            EXPECT_EQ(read_all(3), pattern(300, 6));
            expect_reclaimed(left);
            EXPECT_EQ(read_all(2), pattern(6000, 5));
        }
    }
}

// The model itself: the cut sector keeps its old second half, later sectors are dropped,
// and the drive answers as if nothing happened.
TEST_F(ZarudCrash, ThePowerCutModelLosesTheCutAndEveryLaterSector) {
    format(8, 4);
    ASSERT_TRUE(mount());
    std::vector<uint8_t> ones(512, 0x11), twos(512, 0x22), threes(512, 0x33);
    const uint32_t lba = fs::zarud_block_sector(sb, 1);
    ASSERT_TRUE(disk.write_sector(lba, ones.data()));
    ata->cut_power_at_write(2, HALF_SECTOR);
    EXPECT_TRUE(disk.write_sector(lba + 1, ones.data()));  // the 1st write from now: stored
    EXPECT_FALSE(ata->power_lost());
    EXPECT_TRUE(disk.write_sector(lba, twos.data()));      // the 2nd: torn
    EXPECT_TRUE(ata->power_lost());
    EXPECT_TRUE(disk.write_sector(lba + 1, threes.data()));  // later: lost
    EXPECT_EQ(ata->sectors_lost(), 2u);
    std::vector<uint8_t> expected(ones);
    std::memset(expected.data(), 0x22, HALF_SECTOR);
    EXPECT_EQ(std::vector<uint8_t>(at(lba), at(lba) + 512), expected);
    EXPECT_EQ(std::vector<uint8_t>(at(lba + 1), at(lba + 1) + 512), ones);
    ata->restore_power();
    EXPECT_TRUE(disk.write_sector(lba + 1, threes.data()));
    EXPECT_EQ(std::vector<uint8_t>(at(lba + 1), at(lba + 1) + 512), threes);
}

}  // namespace
