// ZARUD, the kernel's disk file system: mount (with its check of the block
// chains and the reclaim of blocks left over by interrupted writes),
// lookups, listing, reading, whole-file replacement, creation of empty files
// and directories, deletion and renaming.
//
// The inode table and the allocation table are held in memory after the
// mount; every change is written through to the disk at once, one sector at
// a time. The operations that transfer file data or change the disk hold
// ZarudGuard (interrupts off, spin lock) for their whole duration; lookups and
// listings read the in-memory tables only and take no lock.
//
// Failing means returning false (or 0 for counts and indices) with no other
// effect, unless a function says otherwise. The operations that change the
// disk answer a ZarudResult, which converts to true on success and carries
// the reason of a failure.
#pragma once

#include <stdint.h>

#include "devices/ata_pio.h"
#include "fs/zarud_format.h"

namespace fs {

// A node as handed to callers.
struct ZarudEntry {
    uint16_t inode;
    ZarudNodeType type;
    uint32_t size;
    char name[NAME_SIZE];  // NUL-terminated
};

// Why an operation that changes the disk failed.
enum class ZarudError : uint8_t {
    None = 0,
    NotMounted,  // no file system is mounted
    NoEntry,     // the path, its parent directory or the node does not exist
    NoSpace,     // no free block for the content, or no free inode record
    Damaged,     // a disk transfer failed, or a structure on the disk is damaged
    ReadOnly,    // the file system is mounted read-only (see ZarudMountReport)
    Invalid,     // a bad name, length or node type, or a move into itself
    NotEmpty,    // a directory that still has entries
    Exists,      // the target name is taken
};

// The outcome of an operation that changes the disk: true on success.
struct ZarudResult {
    ZarudError error;
    constexpr ZarudResult(ZarudError reason) : error(reason) {}
    constexpr operator bool() const { return error == ZarudError::None; }
};

// How a disk is mounted. A writable mount frees the blocks that are marked
// used but belong to no file (left by a write cut short); a read-only mount
// writes nothing and refuses every change.
enum class ZarudMountMode : uint8_t { Writable, ReadOnly };

// The rule of the mount's chain check that a disk broke.
enum class ZarudChainRule : uint8_t {
    None = 0,
    OutOfRange,  // a chain starts or links outside blocks 1..block_count
    FreeBlock,   // a chain runs into a block marked free
    Loop,        // a chain comes back to one of its own blocks
    Shared,      // a block lies on the chains of two files
};

// What the last mount found and did.
struct ZarudMountReport {
    bool read_only;         // mounted, but every change is refused
    ZarudChainRule damage;  // the first chain rule broken (None: the chains are sound)
    uint16_t inode;         // the file whose chain broke it
    uint16_t other;         // Shared: the file whose chain holds the block first
    uint32_t block;         // the block (or link value) at fault
    uint32_t leaked;        // blocks marked used that no file owns
    uint32_t reclaimed;     // of them, freed on the disk by this mount
};

// Forgets any earlier mount, then validates the superblock, loads the inode
// and allocation tables from `disk` and checks the root and every used
// record's name and parent. Then it walks every file's chain: a chain that
// leaves the block range, runs into a free block, loops or shares a block
// with another file makes the mount read-only, so that no write can spread
// the damage. On a sound disk mounted Writable it frees the leaked blocks,
// one allocation-table sector at a time (each write only turns entries of
// blocks that no file owns to 0, so a cut at any point leaves fewer leaks
// and nothing else changed). A failed reclaim write ends the reclaim but not
// the mount. Returns whether the file system is now mounted; the disk must
// stay alive while it is.
bool zarud_mount(device::AtaPioDisk* disk, ZarudMountMode mode = ZarudMountMode::Writable);
// The findings of the last mount (all zero when nothing was ever mounted).
const ZarudMountReport& zarud_mount_report();
// Mounted and refusing changes.
bool zarud_is_read_only();

bool zarud_is_mounted();
// total_sectors x 512; 0 when not mounted.
uint32_t zarud_total_bytes();
// Inode records in the table (used or free); 0 when not mounted.
uint32_t zarud_inode_count();
// Index of the root directory; 0 when not mounted.
uint16_t zarud_root_inode();
// The containing directory of `inode`; the root for the root itself and for
// an index that is not a used record.
uint16_t zarud_parent_inode(uint16_t inode);
// Number of entries in directory `dir`; 0 when it is not a directory.
uint32_t zarud_child_count(uint16_t dir);
// Fills `entry` with node `inode`.
bool zarud_get_inode(uint16_t inode, ZarudEntry* entry);
// Fills `entry` with the n-th entry (from 0, in ascending inode order) of directory `dir`.
bool zarud_get_child(uint16_t dir, uint32_t n, ZarudEntry* entry);
// Resolves an absolute path ("/" separators, repeated separators, "." and
// ".." allowed; a leading "/" is optional) and fills `entry`.
bool zarud_find(const char* path, ZarudEntry* entry);
// Writes the absolute path of `inode` ("/" for the root) into `buffer`,
// NUL-terminated. Fails when it does not fit (the buffer then holds a
// terminated partial path) or the node is nested more than 32 levels deep.
bool zarud_get_path(uint16_t inode, char* buffer, uint32_t capacity);
// Reads the whole of file `inode`; fails without reading when capacity is
// below its size. *bytes_read receives the bytes copied.
bool zarud_read_file(uint16_t inode, void* buffer, uint32_t capacity, uint32_t* bytes_read);
// Reads up to `length` bytes of file `inode` from `offset` (at most its
// size). Succeeds when every requested byte up to the end of the file was
// copied; on failure *bytes_read holds the bytes already copied.
bool zarud_read_file_range(uint16_t inode, uint32_t offset, void* buffer, uint32_t length, uint32_t* bytes_read);
// A number that changes whenever record `inode` is freed or taken (kept in
// memory only). Whoever remembers a node by index can keep (index,
// generation) and see with zarud_same_node that it is still that node: after
// a deletion it is not, even when a new entry has reused the record.
uint32_t zarud_generation(uint16_t inode);
// `inode` is a used record whose generation is still `generation`.
bool zarud_same_node(uint16_t inode, uint32_t generation);
// Replaces the content of file `inode` with `length` bytes (at most 8192).
// Disk order: new data blocks, their links, the inode, then the release of
// the old chain, so an interruption leaves the old or the new content in
// force. A failure while releasing the old chain is reported although the
// new content is already in force. Reasons: NoEntry (no such record),
// Invalid (a directory, too long, no data), NoSpace (too few free blocks,
// nothing written), Damaged (a transfer failed or the old chain is bad),
// ReadOnly, NotMounted.
ZarudResult zarud_replace_file(uint16_t inode, const void* data, uint32_t length);
// Creates an empty file (directory) at `path`, whose parent directory must
// exist and must not hold the name yet; stores the new index in *new_inode.
// Reasons: NoEntry (no parent directory), Invalid (bad path or name, null
// pointer), Exists, NoSpace (no free record), Damaged, ReadOnly, NotMounted.
ZarudResult zarud_create_file(const char* path, uint16_t* new_inode);
ZarudResult zarud_create_directory(const char* path, uint16_t* new_inode);
// Deletes the file or empty directory at `path` (never the root). One write
// of its inode sector removes the entry; the file's blocks are released
// after it, so a cut leaves the entry whole, or gone with at most some
// leaked blocks. Reasons: NoEntry, Invalid (the root), NotEmpty, Damaged,
// ReadOnly, NotMounted.
ZarudResult zarud_delete(const char* path);
// Renames or moves the entry at `from` to the new path `to` (a parent
// directory that exists and a name it does not hold yet, as for creation).
// The name and the parent live in the one inode record, so the single
// write of its sector moves the entry: a cut leaves it under the old path
// or the new one, never both. Renaming an entry to its own path succeeds
// without writing. Reasons: NoEntry (no source, no target parent), Invalid
// (the root, a bad target name, a directory into itself or below itself),
// Exists, Damaged, ReadOnly, NotMounted.
ZarudResult zarud_rename(const char* from, const char* to);

// Scope guard of the file system's spin lock: saves the processor flags,
// disables interrupts and spins (with a pause hint) until it owns the lock;
// on destruction frees the lock and re-enables interrupts only if they were on.
class ZarudGuard {
public:
    ZarudGuard();
    ~ZarudGuard();
    ZarudGuard(const ZarudGuard&) = delete;
    ZarudGuard& operator=(const ZarudGuard&) = delete;

private:
    unsigned long saved_flags;
};

}  // namespace fs
