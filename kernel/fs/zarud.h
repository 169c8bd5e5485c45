// ZARUD, the kernel's disk file system: mount, lookups, listing, reading,
// whole-file replacement and creation of empty files and directories.
//
// The inode table and the allocation table are held in memory after the
// mount; every change is written through to the disk at once, one sector at
// a time. The operations that transfer file data or change the disk hold
// ZarudGuard (interrupts off, spin lock) for their whole duration; lookups and
// listings read the in-memory tables only and take no lock.
//
// Failing means returning false (or 0 for counts and indices) with no other
// effect, unless a function says otherwise.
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

// Forgets any earlier mount, then validates the superblock, loads the inode
// and allocation tables from `disk` and checks the root and every used
// record's name and parent. Returns whether the file system is now mounted;
// the disk must stay alive while it is.
bool zarud_mount(device::AtaPioDisk* disk);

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
// Replaces the content of file `inode` with `length` bytes (at most 8192).
// Disk order: new data blocks, their links, the inode, then the release of
// the old chain, so an interruption leaves the old or the new content in
// force. A failure while releasing the old chain is reported although the
// new content is already in force.
bool zarud_replace_file(uint16_t inode, const void* data, uint32_t length);
// Creates an empty file (directory) at `path`, whose parent directory must
// exist and must not hold the name yet; stores the new index in *new_inode.
bool zarud_create_file(const char* path, uint16_t* new_inode);
bool zarud_create_directory(const char* path, uint16_t* new_inode);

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
