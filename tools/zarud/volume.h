// A ZARUD image opened by the host tool.
//
// The image is held in memory inside the ATA channel model, and the kernel's
// own driver (devices/ata_pio.cpp) and file system (fs/zarud.cpp) run over
// it: mounting (with its chain check and, when writable, the reclaim of
// leaked blocks), lookups, listing, reading, creating nodes, writing files
// of up to two blocks, removing and moving entries are the kernel's code.
// What the kernel cannot do, the tool does on the raw bytes with the same
// format definitions and then remounts: formatting, writing files longer
// than two blocks.
// Nothing reaches the image file until save(), so a failed command leaves the
// file as it was.
//
// The kernel's file system and the port routing are single instances, so
// only one Volume may exist at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/ata_pio.h"
#include "fake_ata.h"
#include "fs/zarud.h"

namespace zarud_tool {

// A failed command: a one-line message for the user.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Largest image the tool loads.
constexpr uint64_t MAX_IMAGE_BYTES = 1ull << 30;

// Reads the whole image file; throws Error when it is missing, unreadable or too large.
std::vector<uint8_t> read_image(const std::string& path);

// Reads a host file whole; throws Error when it cannot.
std::vector<uint8_t> read_host_file(const std::filesystem::path& path);

// A freshly formatted, empty version 1 image of `size_bytes` (rounded down to
// whole sectors) with `inode_count` inode records and as many data blocks as
// fit (at most 32768); the root directory is inode 0. Throws Error when the
// size or the count is unusable.
std::vector<uint8_t> format_image(uint64_t size_bytes, uint32_t inode_count);

class Volume {
public:
    // Takes the image bytes and identifies the disk (not mounted yet).
    explicit Volume(std::vector<uint8_t> bytes);
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Mounts with the kernel's zarud_mount; throws Error naming the first
    // problem the check finds when the mount refuses the image. A Writable
    // mount frees leaked blocks as the kernel's does; a disk whose chains
    // are damaged is mounted read-only all the same, and the changes below
    // then throw.
    void mount(const std::string& image_name, fs::ZarudMountMode mode = fs::ZarudMountMode::Writable);
    // The kernel's mount verdict, without explanation (read-only: nothing is reclaimed).
    bool try_mount(fs::ZarudMountMode mode = fs::ZarudMountMode::ReadOnly);

    const std::vector<uint8_t>& bytes() const { return channel.disk(); }
    // Writes the image to `path` through a temporary file renamed over it.
    void save(const std::string& path) const;

    // Looks `path` up; throws "no such file or directory" when it is absent.
    fs::ZarudEntry lookup(const std::string& path) const;
    bool find(const std::string& path, fs::ZarudEntry* entry) const;
    // The entries of directory `dir`, in listing order.
    std::vector<fs::ZarudEntry> list(uint16_t dir) const;
    // The whole content of a file.
    std::vector<uint8_t> read_file(const fs::ZarudEntry& file) const;

    // Creates an empty file or directory; throws with the reason when the
    // name, the path, the parent or the inode table does not allow it.
    uint16_t create(const std::string& path, fs::ZarudNodeType type);
    // Replaces the content of file `inode` (any size the free blocks allow).
    void write_file(uint16_t inode, const std::vector<uint8_t>& data, const std::string& path);
    // Removes a file (its inode, then its chain) or an empty directory.
    void remove(const std::string& path);
    // Renames or moves an entry to the new path `to`.
    void rename(const std::string& from, const std::string& to);
    // Copies the host directory tree under `dir` into directory `image_dir`,
    // entries in name order, directories before their contents.
    void copy_tree(const std::filesystem::path& dir, const std::string& image_dir);

private:
    fs::ZarudSuperblock superblock() const;
    fs::ZarudInode inode(uint32_t index) const;
    void set_inode(uint32_t index, const fs::ZarudInode& record);
    uint32_t fat(uint32_t block) const;
    void set_fat(uint32_t block, uint32_t value);
    uint8_t* block_bytes(uint32_t block);
    std::vector<uint32_t> free_blocks(uint32_t wanted) const;
    uint32_t free_block_count() const;
    // Blocks of file `index`'s chain; throws when the chain is damaged or shared.
    std::vector<uint32_t> owned_chain(uint32_t index, const std::string& path) const;
    // Throws when the mount is read-only (damaged chains), naming the rule.
    void require_writable(const std::string& path) const;
    void write_large(uint16_t inode, const std::vector<uint8_t>& data, const std::string& path);
    void remount();

    fake::FakeAta channel;
    device::AtaPioDisk disk;
};

}  // namespace zarud_tool
