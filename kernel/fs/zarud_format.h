// ZARUD version 1 on-disk format: the constants, the superblock and inode
// records, the layout arithmetic and the superblock rules.
//
// This header is the single definition of the format. The kernel's file system
// (fs/zarud.cpp) and the host image tool (tools/zarud) both include it, so it
// uses only the compiler's freestanding headers and nothing of the kernel.
// All multi-byte fields are little-endian, which is the byte order of every
// machine that builds or runs this code.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fs {

constexpr uint32_t SECTOR_SIZE = 512;
constexpr uint32_t BLOCK_SIZE = 4096;
constexpr uint32_t SECTORS_PER_BLOCK = 8;
constexpr uint32_t MAX_INODES = 256;
constexpr uint32_t MAX_BLOCKS = 32768;
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFF;
constexpr uint8_t NODE_USED = 0x01;

constexpr uint32_t ZARUD_VERSION = 1;
constexpr uint32_t INODE_SIZE = 64;
constexpr uint32_t INODES_PER_SECTOR = SECTOR_SIZE / INODE_SIZE;  // 8
constexpr uint32_t FAT_ENTRIES_PER_SECTOR = SECTOR_SIZE / 4;      // 128
constexpr uint32_t NAME_SIZE = 48;                                // name bytes, NUL included
constexpr uint32_t MAX_NAME_LENGTH = NAME_SIZE - 1;               // 47 characters
constexpr uint32_t INODE_TABLE_START = 1;
// The eight magic bytes: "ZARUD1" and two zero bytes.
constexpr char ZARUD_MAGIC[8] = {'Z', 'A', 'R', 'U', 'D', '1', 0, 0};

// The `type` byte of an inode record.
enum class ZarudNodeType : uint8_t { File = 1, Directory = 2 };

// Sector 0.
struct ZarudSuperblock {
    char magic[8];
    uint32_t version;
    uint32_t sector_size;
    uint32_t block_size;
    uint32_t total_sectors;        // sectors the file system occupies, superblock included
    uint32_t inode_count;          // 1..256
    uint32_t inode_size;           // 64
    uint32_t inode_table_start;    // 1
    uint32_t inode_table_sectors;
    uint32_t fat_start;
    uint32_t fat_sectors;
    uint32_t data_start;           // first sector of block 1
    uint32_t block_count;          // 1..32768
    uint32_t root_inode;
    uint8_t unused[452];
} __attribute__((packed));

// One record of the inode table.
struct ZarudInode {
    char name[48];                 // NUL-terminated, zero padded, byte 47 always 0
    uint32_t size;                 // bytes (0 for directories)
    uint32_t first_block;          // or END_OF_CHAIN
    uint16_t parent;               // containing directory (not interpreted for the root)
    uint8_t type;                  // ZarudNodeType
    uint8_t flags;                 // bit 0: NODE_USED
    uint32_t reserved;             // 0
} __attribute__((packed));

static_assert(sizeof(ZarudSuperblock) == SECTOR_SIZE, "superblock is one sector");
static_assert(sizeof(ZarudInode) == INODE_SIZE, "inode record is 64 bytes");
static_assert(offsetof(ZarudSuperblock, root_inode) == 56, "superblock layout");
static_assert(offsetof(ZarudInode, size) == 48 && offsetof(ZarudInode, first_block) == 52 &&
                  offsetof(ZarudInode, parent) == 56 && offsetof(ZarudInode, type) == 58 &&
                  offsetof(ZarudInode, flags) == 59 && offsetof(ZarudInode, reserved) == 60,
              "inode layout");

// Sector of the inode table that holds record `index`, and the record's byte offset in it.
constexpr uint32_t zarud_inode_sector(const ZarudSuperblock& sb, uint32_t index) {
    return sb.inode_table_start + index / INODES_PER_SECTOR;
}
constexpr uint32_t zarud_inode_offset(uint32_t index) { return (index * INODE_SIZE) % SECTOR_SIZE; }

// Sector of the allocation table that holds entry `block`, and the entry's byte offset in it.
constexpr uint32_t zarud_fat_sector(const ZarudSuperblock& sb, uint32_t block) {
    return sb.fat_start + block * 4 / SECTOR_SIZE;
}
constexpr uint32_t zarud_fat_offset(uint32_t block) { return (block * 4) % SECTOR_SIZE; }

// First sector of data block `block` (1..block_count).
constexpr uint32_t zarud_block_sector(const ZarudSuperblock& sb, uint32_t block) {
    return sb.data_start + (block - 1) * SECTORS_PER_BLOCK;
}

// Sectors needed by an inode table of `inode_count` records and by an
// allocation table for `block_count` blocks (entries 0..block_count).
constexpr uint32_t zarud_inode_table_sectors_needed(uint32_t inode_count) {
    return (inode_count * INODE_SIZE + SECTOR_SIZE - 1) / SECTOR_SIZE;
}
constexpr uint32_t zarud_fat_sectors_needed(uint32_t block_count) {
    return (block_count * 4 + 515) / SECTOR_SIZE;
}

// The tightest consistent superblock for `inode_count` inodes and
// `block_count` data blocks: the inode table from sector 1, the allocation
// table right behind it, then the blocks; the root directory at `root_inode`.
inline ZarudSuperblock zarud_layout(uint32_t inode_count, uint32_t block_count, uint32_t root_inode) {
    ZarudSuperblock sb{};
    for (size_t i = 0; i < sizeof sb.magic; ++i) sb.magic[i] = ZARUD_MAGIC[i];
    sb.version = ZARUD_VERSION;
    sb.sector_size = SECTOR_SIZE;
    sb.block_size = BLOCK_SIZE;
    sb.inode_count = inode_count;
    sb.inode_size = INODE_SIZE;
    sb.inode_table_start = INODE_TABLE_START;
    sb.inode_table_sectors = zarud_inode_table_sectors_needed(inode_count);
    sb.fat_start = sb.inode_table_start + sb.inode_table_sectors;
    sb.fat_sectors = zarud_fat_sectors_needed(block_count);
    sb.data_start = sb.fat_start + sb.fat_sectors;
    sb.block_count = block_count;
    sb.total_sectors = sb.data_start + block_count * SECTORS_PER_BLOCK;
    sb.root_inode = root_inode;
    return sb;
}

// The rules a superblock must satisfy to be mounted, one bit each.
enum ZarudSuperblockRule : uint32_t {
    RULE_MAGIC = 1u << 0,                // "ZARUD1\0\0"
    RULE_VERSION = 1u << 1,              // version 1
    RULE_SECTOR_SIZE = 1u << 2,          // 512
    RULE_BLOCK_SIZE = 1u << 3,           // 4096
    RULE_INODE_SIZE = 1u << 4,           // 64
    RULE_INODE_COUNT = 1u << 5,          // 1..256
    RULE_ROOT_INODE = 1u << 6,           // below inode_count
    RULE_BLOCK_COUNT = 1u << 7,          // 1..32768
    RULE_DISK_SIZE = 1u << 8,            // total_sectors fits on the disk
    RULE_INODE_TABLE_START = 1u << 9,    // 1
    RULE_INODE_TABLE_SECTORS = 1u << 10, // room for inode_count records
    RULE_FAT_START = 1u << 11,           // after the inode table
    RULE_FAT_SECTORS = 1u << 12,         // room for block_count + 1 entries
    RULE_DATA_START = 1u << 13,          // after the allocation table
    RULE_TOTAL_SECTORS = 1u << 14,       // holds every data block
};
constexpr uint32_t ZARUD_SUPERBLOCK_RULE_COUNT = 15;

// Checks `sb` against every superblock rule for a disk of `disk_sectors`
// sectors; returns the set of broken rules (0 = mountable superblock).
// Region ends are summed in 64 bits, so a huge field cannot wrap around and
// make overlapping regions look ordered.
constexpr uint32_t zarud_superblock_violations(const ZarudSuperblock& sb, uint32_t disk_sectors) {
    uint32_t broken = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (sb.magic[i] != ZARUD_MAGIC[i]) broken |= RULE_MAGIC;
    }
    if (sb.version != ZARUD_VERSION) broken |= RULE_VERSION;
    if (sb.sector_size != SECTOR_SIZE) broken |= RULE_SECTOR_SIZE;
    if (sb.block_size != BLOCK_SIZE) broken |= RULE_BLOCK_SIZE;
    if (sb.inode_size != INODE_SIZE) broken |= RULE_INODE_SIZE;
    if (sb.inode_count < 1 || sb.inode_count > MAX_INODES) broken |= RULE_INODE_COUNT;
    if (sb.root_inode >= sb.inode_count) broken |= RULE_ROOT_INODE;
    if (sb.block_count < 1 || sb.block_count > MAX_BLOCKS) broken |= RULE_BLOCK_COUNT;
    if (sb.total_sectors > disk_sectors) broken |= RULE_DISK_SIZE;
    if (sb.inode_table_start != INODE_TABLE_START) broken |= RULE_INODE_TABLE_START;
    // inode_count and block_count are only used in products once they are in
    // range, so these products stay far below 2^32.
    const uint32_t inodes = sb.inode_count <= MAX_INODES ? sb.inode_count : MAX_INODES;
    const uint32_t blocks = sb.block_count <= MAX_BLOCKS ? sb.block_count : MAX_BLOCKS;
    if (sb.inode_table_sectors < zarud_inode_table_sectors_needed(inodes)) broken |= RULE_INODE_TABLE_SECTORS;
    if (uint64_t(sb.fat_start) < uint64_t(sb.inode_table_start) + sb.inode_table_sectors) broken |= RULE_FAT_START;
    if (sb.fat_sectors < zarud_fat_sectors_needed(blocks)) broken |= RULE_FAT_SECTORS;
    if (uint64_t(sb.data_start) < uint64_t(sb.fat_start) + sb.fat_sectors) broken |= RULE_DATA_START;
    if (uint64_t(sb.total_sectors) < uint64_t(sb.data_start) + uint64_t(sb.block_count) * SECTORS_PER_BLOCK)
        broken |= RULE_TOTAL_SECTORS;
    return broken;
}

}  // namespace fs
