// Path resolution over the directory-child call: a walk from the root that
// keeps the canonical path and a stack of the directories passed.
#include "console/paths.h"

#include "runtime/memory.h"
#include "runtime/syscalls.h"

namespace console {

namespace {

// `text` points into a longer path and has no NUL after `length` characters, so the lengths are
// compared first and only then the bytes.
bool same(const char* text, uint32_t length, const char* name) {
    return strlen(name) == length && memcmp(text, name, length) == 0;
}

// Finds the child of `directory` called (name, length); true and `child`
// filled when there is one.
bool find_child(uint32_t directory, const char* name, uint32_t length, abi::DirectoryEntry& child) {
    for (uint32_t index = 0;; ++index) {
        abi::DirectoryEntry candidate = {};
        // Any result other than 1 ends the search, so a failed call and the end of the directory
        // both count as not found.
        if (dided::directory_child(directory, index, &candidate) != 1) return false;
        // strlen in the comparison relies on this terminator.
        candidate.name[sizeof(candidate.name) - 1] = '\0';
        if (same(name, length, candidate.name)) {
            child = candidate;
            return true;
        }
    }
}

// Cuts the last component from a canonical path ("/" stays "/").
void cut_last(char* path) {
    // "/a/b" stops at end 3 and drops the slash to give "/a"; "/a" stops at end 1, where the slash
    // is the root's and stays.
    size_t end = strlen(path);
    while (end > 0 && path[end - 1] != '/') --end;
    if (end > 1) --end;  // the slash before the component, unless it is the root's
    path[end] = '\0';
}

}  // namespace

bool resolve_path(const char* argument, const char* cwd, char* canonical, abi::DirectoryEntry& entry) {
    char full[FULL_PATH_LIMIT + 1];
    const size_t argument_length = strlen(argument);
    size_t length = 0;
    if (argument[0] == '/') {
        if (argument_length > FULL_PATH_LIMIT) return false;
        memcpy(full, argument, argument_length);
        length = argument_length;
    } else {
        const size_t cwd_length = strlen(cwd);
        if (cwd_length + 1 + argument_length > FULL_PATH_LIMIT) return false;
        memcpy(full, cwd, cwd_length);
        // With cwd "/" this gives a double slash, which the walk skips. An empty argument resolves
        // to cwd itself.
        full[cwd_length] = '/';
        memcpy(full + cwd_length + 1, argument, argument_length);
        length = cwd_length + 1 + argument_length;
    }
    full[length] = '\0';

    const long root = dided::file_root_inode();
    if (root < 0) return false;
    uint32_t stack[PATH_DEPTH_LIMIT];
    uint32_t depth = 0;
    // While the walk stands on a directory, stack[depth] is its inode and `canonical` holds
    // exactly `depth` components; ".." relies on both staying in step.
    stack[0] = static_cast<uint32_t>(root);
    abi::DirectoryEntry current = {};
    current.inode = static_cast<uint32_t>(root);
    current.type = abi::DIRECTORY_ENTRY_DIRECTORY;
    // `canonical` is built during the walk, so a later failure leaves a partial path in it;
    // `entry` is written only on success.
    canonical[0] = '/';
    canonical[1] = '\0';

    size_t position = 0;
    while (position < length) {
        while (position < length && full[position] == '/') ++position;
        const size_t start = position;
        while (position < length && full[position] != '/') ++position;
        const uint32_t size = static_cast<uint32_t>(position - start);
        if (size == 0) break;
        const char* name = full + start;

        // Checked before "." and "..", so a file followed by either one fails too.
        if (current.type != abi::DIRECTORY_ENTRY_DIRECTORY) return false;
        if (size > COMPONENT_LIMIT) return false;
        if (same(name, size, ".")) continue;
        if (same(name, size, "..")) {
            if (depth > 0) {
                --depth;
                cut_last(canonical);
                // Going up makes no directory call: the inode comes from the stack and the name
                // from the end of the shortened path, empty at the root. Everything else in the
                // entry stays zero.
                current = {};
                current.inode = stack[depth];
                current.type = abi::DIRECTORY_ENTRY_DIRECTORY;
                const char* last = canonical + strlen(canonical);
                while (last > canonical && last[-1] != '/') --last;
                memcpy(current.name, last, strlen(last) + 1);
            }
            continue;
        }
        abi::DirectoryEntry child = {};
        if (!find_child(current.inode, name, size, child)) return false;
        const size_t used = strlen(canonical);
        // The 2 covers a slash and the NUL: 80 characters plus a name of 46 make 128 and pass, a
        // name of 47 fails. The depth test keeps ++depth at 63 or less, the last stack slot.
        if (used + size + 2 > PATH_CAPACITY || depth + 1 >= PATH_DEPTH_LIMIT) return false;
        size_t end = used;
        if (!(used == 1 && canonical[0] == '/')) canonical[end++] = '/';
        memcpy(canonical + end, name, size);
        canonical[end + size] = '\0';
        current = child;
        stack[++depth] = child.inode;
    }
    entry = current;
    return true;
}

bool join_path(const char* argument, const char* cwd, char* joined) {
    // Only trailing spaces go; leading ones stay part of the name, and an argument of spaces alone
    // is refused.
    size_t length = strlen(argument);
    while (length > 0 && argument[length - 1] == ' ') --length;
    if (length == 0) return false;
    size_t used = 0;
    if (argument[0] != '/') {
        const size_t cwd_length = strlen(cwd);
        const bool root = cwd_length == 1 && cwd[0] == '/';
        const size_t prefix = cwd_length + (root ? 0 : 1);
        // Leaves room for the NUL: cwd "/docs" gives a prefix of 6, so the argument may have up to
        // 121 characters. At the root no slash is added and the prefix is 1.
        if (prefix + length >= PATH_CAPACITY) return false;
        memcpy(joined, cwd, cwd_length);
        used = cwd_length;
        if (!root) joined[used++] = '/';
    } else if (length >= PATH_CAPACITY) {
        return false;
    }
    memcpy(joined + used, argument, length);
    joined[used + length] = '\0';
    return true;
}

}  // namespace console
