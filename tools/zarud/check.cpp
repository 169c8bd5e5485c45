// Consistency check of a ZARUD image over its raw bytes.
#include "check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "fs/zarud_format.h"

namespace zarud_tool {

namespace {

using fs::ZarudInode;
using fs::ZarudSuperblock;

// Declared apart from its definition because GCC does not accept the attribute after the
// declarator of a function definition. The attribute lets the compiler check each call's arguments
// against its pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer: vsnprintf cuts longer text to 511 characters and still terminates
// it. Names, the longest part, take at most 192 characters each once escaped (48 bytes, four
// characters each).
std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// The record's name as printable text (at most 48 bytes, stops at NUL).
std::string printable_name(const ZarudInode& record) {
    std::string name;
    for (uint32_t i = 0; i < fs::NAME_SIZE && record.name[i]; ++i) {
        // Without the unsigned cast, a byte such as 0xC3 would be negative where char is signed
        // and would print as \xFFFFFFC3 instead of \xC3.
        const unsigned char c = static_cast<unsigned char>(record.name[i]);
        if (c >= 0x20 && c < 0x7F) {
            name += static_cast<char>(c);
        } else {
            // Escaping control bytes keeps a problem on one line: a newline inside a name comes
            // out as the four characters \x0A.
            name += format("\\x%02X", c);
        }
    }
    return name;
}

// Runs the checks once over one image. The tables are copied out first, then each pass appends to
// `problems` and leaves the tables unchanged. The image itself is only borrowed, so it must
// outlive the run.
class Checker {
public:
    // The sector count rounds down: an image of 1300 bytes has 2 sectors, and the trailing 276
    // bytes take no part in the bounds checks.
    Checker(const uint8_t* image, size_t size) : image(image), sectors(static_cast<uint32_t>(size / fs::SECTOR_SIZE)) {}

    // The order matters: the superblock must pass before the tables are read, the passes index
    // those tables, and check_leaks needs the owners that check_chains records. When the
    // superblock stops the run, `summary` keeps whatever the caller had in it.
    std::vector<Problem> run(CheckSummary* summary) {
        if (sectors == 0) {
            add(ProblemKind::Superblock, "image: smaller than one sector, no superblock");
            return problems;
        }
        std::memcpy(&sb, image, sizeof sb);
        if (!check_superblock()) return problems;
        load_tables();
        check_inodes();
        check_tree();
        check_chains();
        check_leaks();
        if (summary) {
            summary->inode_count = sb.inode_count;
            summary->block_count = sb.block_count;
            summary->inodes_used = 0;
            for (uint32_t i = 0; i < sb.inode_count; ++i) summary->inodes_used += used(i);
            summary->blocks_used = 0;
            // Blocks are numbered from 1, so entry 0 is not counted. Leaked blocks do count as
            // used here, since only the table entry is looked at.
            for (uint32_t b = 1; b <= sb.block_count; ++b) summary->blocks_used += fat[b] != 0;
        }
        return problems;
    }

private:
    void add(ProblemKind kind, std::string text) { problems.push_back({kind, std::move(text)}); }

    // Reports each broken rule; returns whether the tables can still be read.
    bool check_superblock() {
        // One bit per broken rule, so a single call can yield several problems and a wrong version
        // does not hide a wrong block count.
        const uint32_t broken = fs::zarud_superblock_violations(sb, sectors);
        auto rule = [&](uint32_t bit, std::string text) {
            if (broken & bit) add(ProblemKind::Superblock, "superblock: " + text);
        };
        rule(fs::RULE_MAGIC, "bad magic, not a ZARUD version 1 image");
        // With the wrong magic the other fields have no agreed meaning, and testing them would
        // only add misleading problems.
        if (broken & fs::RULE_MAGIC) return false;
        rule(fs::RULE_VERSION, format("version %u, expected 1", sb.version));
        rule(fs::RULE_SECTOR_SIZE, format("sector_size %u, expected 512", sb.sector_size));
        rule(fs::RULE_BLOCK_SIZE, format("block_size %u, expected 4096", sb.block_size));
        rule(fs::RULE_INODE_SIZE, format("inode_size %u, expected 64", sb.inode_size));
        rule(fs::RULE_INODE_COUNT, format("inode_count %u outside 1..256", sb.inode_count));
        rule(fs::RULE_ROOT_INODE, format("root_inode %u not below inode_count %u", sb.root_inode, sb.inode_count));
        rule(fs::RULE_BLOCK_COUNT, format("block_count %u outside 1..32768", sb.block_count));
        rule(fs::RULE_DISK_SIZE,
             format("total_sectors %u exceeds the image's %u sectors", sb.total_sectors, sectors));
        rule(fs::RULE_INODE_TABLE_START, format("inode_table_start %u, expected 1", sb.inode_table_start));
        rule(fs::RULE_INODE_TABLE_SECTORS,
             format("inode_table_sectors %u cannot hold %u inodes", sb.inode_table_sectors, sb.inode_count));
        rule(fs::RULE_FAT_START, format("fat_start %u lies inside the inode table", sb.fat_start));
        rule(fs::RULE_FAT_SECTORS,
             format("fat_sectors %u cannot hold the entries of %u blocks", sb.fat_sectors, sb.block_count));
        rule(fs::RULE_DATA_START, format("data_start %u lies inside the allocation table", sb.data_start));
        rule(fs::RULE_TOTAL_SECTORS, format("total_sectors %u cannot hold %u blocks from sector %u",
                                            sb.total_sectors, sb.block_count, sb.data_start));

        // The tables are read where the superblock says, as far as the image holds them.
        const bool counts = sb.inode_count >= 1 && sb.inode_count <= fs::MAX_INODES && sb.block_count >= 1 &&
                            sb.block_count <= fs::MAX_BLOCKS && sb.root_inode < sb.inode_count;
        // These limits bound the size of the tables to allocate and make root_inode a valid index.
        // Other broken rules, such as a wrong version, are reported but do not stop the check.
        if (!counts) return false;
        // The sums are 64 bits wide because the start fields come from the image: a start of
        // 0xFFFFFFFF plus one sector would wrap to 0 in 32 bits and pass the bounds test below.
        const uint64_t inode_end = uint64_t(sb.inode_table_start) + fs::zarud_inode_table_sectors_needed(sb.inode_count);
        const uint64_t fat_end = uint64_t(sb.fat_start) + fs::zarud_fat_sectors_needed(sb.block_count);
        if (inode_end > sectors || fat_end > sectors) {
            add(ProblemKind::Superblock, "superblock: the tables lie beyond the end of the image; not checked further");
            return false;
        }
        return true;
    }

    // Copies both tables out of the image, relying on check_superblock having proved that they lie
    // inside it. memcpy is used because a plain byte pointer promises no alignment for the
    // records.
    void load_tables() {
        inodes.resize(sb.inode_count);
        for (uint32_t i = 0; i < sb.inode_count; ++i) {
            const size_t at = size_t(fs::zarud_inode_sector(sb, i)) * fs::SECTOR_SIZE + fs::zarud_inode_offset(i);
            std::memcpy(&inodes[i], image + at, sizeof(ZarudInode));
        }
        // One entry more than there are blocks, so that a block number is directly its index.
        fat.resize(sb.block_count + 1);
        for (uint32_t b = 0; b <= sb.block_count; ++b) {
            const size_t at = size_t(fs::zarud_fat_sector(sb, b)) * fs::SECTOR_SIZE + fs::zarud_fat_offset(b);
            std::memcpy(&fat[b], image + at, 4);
        }
    }

    // The range test comes first, so a parent number taken from the image can be passed unchecked:
    // an index beyond the table simply counts as not used.
    bool used(uint32_t i) const { return i < inodes.size() && (inodes[i].flags & fs::NODE_USED); }
    bool is(uint32_t i, fs::ZarudNodeType type) const {
        return used(i) && inodes[i].type == static_cast<uint8_t>(type);
    }
    bool is_dir(uint32_t i) const { return is(i, fs::ZarudNodeType::Directory); }
    // Unlike used(), this does not test the index, so callers pass only inodes already known to be
    // in the table.
    std::string label(uint32_t i) const { return format("inode %u (\"%s\")", i, printable_name(inodes[i]).c_str()); }

    // Checks each used record on its own, plus whether its parent is a used directory. Free
    // records are skipped, whatever bytes they hold.
    void check_inodes() {
        const uint32_t root = sb.root_inode;
        if (!used(root)) {
            add(ProblemKind::Inode, format("root inode %u is free", root));
        } else if (!is_dir(root)) {
            add(ProblemKind::Inode, format("root inode %u is not a directory", root));
        }
        for (uint32_t i = 0; i < inodes.size(); ++i) {
            if (!used(i)) continue;
            const ZarudInode& r = inodes[i];
            const std::string who = label(i);
            if (r.name[fs::NAME_SIZE - 1] != 0) add(ProblemKind::Inode, who + ": name not terminated (byte 47 is not 0)");
            const size_t length = strnlen(r.name, fs::NAME_SIZE);
            // The bytes after the first NUL must all be zero: "ab", NUL, "c" has length 2 and
            // fails at byte 3. One report per name is enough. A name without any NUL has length
            // 48, so this loop does not run for it.
            for (size_t k = length; k < fs::NAME_SIZE; ++k) {
                if (r.name[k] != 0) {
                    add(ProblemKind::Inode, who + ": name not zero-padded after its end");
                    break;
                }
            }
            if (r.type != 1 && r.type != 2) add(ProblemKind::Inode, who + format(": unknown type %u", r.type));
            if (r.reserved != 0) add(ProblemKind::Inode, who + ": reserved bytes not zero");
            // A directory owns no data blocks here. check_chains follows files only, so blocks
            // hanging from a directory also turn up as leaked.
            if (is_dir(i) && (r.size != 0 || r.first_block != fs::END_OF_CHAIN)) {
                add(ProblemKind::Inode, who + format(": directory with size %u and first_block 0x%X (expected 0 and "
                                                     "0xFFFFFFFF)",
                                                     r.size, r.first_block));
            }
            // The root is exempt from the rules below, so its name may be empty and its parent
            // field is not examined.
            if (i == root) continue;
            if (length == 0) add(ProblemKind::Inode, who + ": empty name");
            const std::string name(r.name, length);
            if (name == "." || name == ".." || name.find('/') != std::string::npos) {
                add(ProblemKind::Inode, who + ": name cannot be reached by a path");
            }
            if (!used(r.parent)) {
                add(ProblemKind::Inode, who + format(": parent %u is not a used inode", r.parent));
            } else if (!is_dir(r.parent)) {
                add(ProblemKind::Inode, who + format(": parent %u is not a directory", r.parent));
            }
        }
    }

    void check_tree() {
        const uint32_t root = sb.root_inode;
        std::map<std::pair<uint32_t, std::string>, uint32_t> names;
        for (uint32_t i = 0; i < inodes.size(); ++i) {
            // Nodes whose direct parent is not a directory were already reported by check_inodes.
            if (!used(i) || i == root || !is_dir(inodes[i].parent)) continue;
            // Walk up at most inode_count steps; a walk that does not meet the root is in a cycle.
            uint32_t node = i;
            // The step limit ends the walk when, say, directory 5 has parent 7 and directory 7 has
            // parent 5.
            uint32_t steps = 0;
            while (node != root && is_dir(inodes[node].parent) && steps <= inodes.size()) {
                node = inodes[node].parent;
                ++steps;
            }
            if (node != root) {
                add(ProblemKind::Tree, label(i) + ": not reachable from the root (parent links form a cycle)");
            }
            const std::string name(inodes[i].name, strnlen(inodes[i].name, fs::NAME_SIZE));
            // emplace keeps the first entry of a name, so with inodes 3, 6 and 9 sharing one, both
            // 6 and 9 are reported against 3. The key holds the raw bytes up to the NUL, not the
            // escaped form.
            auto [it, fresh] = names.emplace(std::make_pair(uint32_t(inodes[i].parent), name), i);
            if (!fresh) {
                add(ProblemKind::Tree, format("directory %s: two entries named \"%s\" (inodes %u and %u)",
                                              label(inodes[i].parent).c_str(), printable_name(inodes[i]).c_str(),
                                              it->second, i));
            }
        }
    }

    // Follows each file's chain and claims its blocks in `owner`. Every step either claims an
    // unowned block or stops, so even a looping chain ends after at most block_count steps.
    void check_chains() {
        owner.assign(sb.block_count + 1, NO_OWNER);
        for (uint32_t i = 0; i < inodes.size(); ++i) {
            if (!is(i, fs::ZarudNodeType::File)) continue;
            const ZarudInode& r = inodes[i];
            const std::string who = label(i);
            // Rounds up to whole blocks: size 0 needs 0, 1 and 4096 need 1, 4097 needs 2. The
            // 64-bit sum keeps sizes near 4 GiB from wrapping.
            const uint32_t expected = uint32_t((uint64_t(r.size) + fs::BLOCK_SIZE - 1) / fs::BLOCK_SIZE);
            uint32_t length = 0;
            bool whole = true;
            for (uint32_t block = r.first_block; block != fs::END_OF_CHAIN; block = fat[block]) {
                // Must come before the lookups below, which use the block number as an index into
                // `fat` and `owner`.
                if (block == 0 || block > sb.block_count) {
                    add(ProblemKind::Chain, who + format(": chain runs past block_count %u (link to block %u)",
                                                         sb.block_count, block));
                    whole = false;
                    break;
                }
                if (fat[block] == 0) {
                    add(ProblemKind::Chain, who + format(": chain runs into free block %u", block));
                    whole = false;
                    break;
                }
                if (owner[block] == i) {
                    add(ProblemKind::Chain, who + format(": chain loops back to block %u", block));
                    whole = false;
                    break;
                }
                // The block stays with the file of the lower inode number, which claimed it first;
                // the crossing is reported on the later one.
                if (owner[block] != NO_OWNER) {
                    add(ProblemKind::Chain, who + format(": chain crosses %s at block %u", label(owner[block]).c_str(),
                                                         block));
                    whole = false;
                    break;
                }
                owner[block] = i;
                ++length;
            }
            // A chain that was cut short has already been reported, and its partial length says
            // nothing about the size.
            if (whole && length != expected) {
                add(ProblemKind::Chain, who + format(": chain of %u blocks disagrees with size %u (%u blocks)", length,
                                                     r.size, expected));
            }
        }
    }

    // Merges neighbouring leaked blocks into one problem: if 7, 8 and 9 are leaked, the line reads
    // "blocks 7-9". The part of a broken chain beyond its break also appears here, unless another
    // file owns it.
    void check_leaks() {
        uint32_t b = 1;
        while (b <= sb.block_count) {
            if (fat[b] == 0 || owner[b] != NO_OWNER) {
                ++b;
                continue;
            }
            const uint32_t first = b;
            while (b <= sb.block_count && fat[b] != 0 && owner[b] == NO_OWNER) ++b;
            const uint32_t last = b - 1;
            if (first == last) {
                add(ProblemKind::LeakedBlocks, format("block %u is marked used but no file owns it", first));
            } else {
                add(ProblemKind::LeakedBlocks, format("blocks %u-%u are marked used but no file owns them", first, last));
            }
        }
    }

    // Cannot be mistaken for an inode index, since indices stay below the inode limit checked in
    // the superblock.
    static constexpr uint32_t NO_OWNER = 0xFFFFFFFF;

    const uint8_t* image;
    uint32_t sectors;
    ZarudSuperblock sb{};
    std::vector<ZarudInode> inodes;
    std::vector<uint32_t> fat;
    // Indexed by block number like `fat`; holds the inode whose chain claimed the block, or
    // NO_OWNER.
    std::vector<uint32_t> owner;
    std::vector<Problem> problems;
};

}  // namespace

// Each call builds a fresh Checker, so nothing carries over from one image to the next.
std::vector<Problem> check_image(const uint8_t* image, size_t size, CheckSummary* summary) {
    return Checker(image, size).run(summary);
}

}  // namespace zarud_tool
