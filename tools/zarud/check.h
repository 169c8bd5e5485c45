// Consistency check of a ZARUD image (the work of `zarud fsck`).
//
// It reads the raw image bytes only, so it can judge any image, including
// those the kernel refuses to mount. It checks every rule of the kernel's
// mount and what the mount leaves alone: block chains that loop, cross, run
// past block_count, run into free blocks or disagree with the file size;
// blocks marked used that no file owns; two entries of one directory with the
// same name; names that are not zero-padded; nodes cut off from the root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarud_tool {

enum class ProblemKind {
    Superblock,    // a superblock rule of the mount
    Inode,         // a record's own fields (names, types, parent links)
    Tree,          // the directory tree (duplicates, unreachable nodes)
    Chain,         // a file's block chain
    LeakedBlocks,  // allocated blocks that no file owns (left by interrupted writes)
};

struct Problem {
    ProblemKind kind;
    std::string text;  // one line, no newline
};

struct CheckSummary {
    uint32_t inode_count = 0, inodes_used = 0;
    uint32_t block_count = 0, blocks_used = 0;
};

// Every problem found in the `size` bytes of `image`, in a stable order
// (superblock, inodes by index, chains by inode, then leaked blocks).
std::vector<Problem> check_image(const uint8_t* image, size_t size, CheckSummary* summary = nullptr);

}  // namespace zarud_tool
