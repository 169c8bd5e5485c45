// The file group of system calls (calls 5 to 8, 53 to 55, 59 and 60) over the ZARUD
// file system, its open-file table, and the stream read of descriptors 3 to
// 10 that the stream group hands over.
//
// Open files are read sequentially through descriptors; writing is only a
// whole-file replacement by path. The table has no lock of its own: every
// caller runs under the kernel lock, and the file-system operations that move
// data or change the disk take the file-system lock themselves.
#include "syscalls/filesystem.h"

#include "abi/records.h"
#include "abi/syscalls.h"
#include "lib/mem.h"
#include "fs/zarud.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/thread.h"

namespace kernel::syscalls {

namespace {

// Path buffers hold at most 127 characters and the NUL.
constexpr unsigned long PATH_CAPACITY = 128;
// Largest file content a replacement writes (two blocks).
constexpr unsigned long FILE_WRITE_MAX_LENGTH = 8192;
// Inode indices are 16-bit.
constexpr unsigned long MAX_INODE_INDEX = 0xFFFF;

OpenFile open_files[OPEN_FILE_COUNT];

// The call result for a failed file-system change: a full disk or inode
// table is -28, a failed transfer, damage or a read-only disk -5, anything
// else `otherwise` (what the call has always answered).
long change_error(fs::ZarudError reason, long otherwise) {
    switch (reason) {
    case fs::ZarudError::NoSpace: return ERROR_NO_SPACE;
    case fs::ZarudError::Damaged:
    case fs::ZarudError::ReadOnly: return ERROR_IO;
    case fs::ZarudError::NotMounted: return ERROR_NO_DEVICE;
    case fs::ZarudError::NotEmpty: return ERROR_NOT_EMPTY;
    default: return otherwise;
    }
}

// Finds `path` (a user string) on the mounted file system. Returns 0 with
// the node in `entry`, ERROR_BAD_ADDRESS when the string cannot be copied, or
// ERROR_NO_ENTRY when nothing is there. `path` receives the copy.
long find_user_path(unsigned long user_path, char (&path)[PATH_CAPACITY], fs::ZarudEntry& entry) {
    if (!copy_user_string(user_path, path, PATH_CAPACITY)) return ERROR_BAD_ADDRESS;
    return fs::zarud_find(path, &entry) ? 0 : ERROR_NO_ENTRY;
}

// Call 5: a descriptor reading file `user_path` from its start.
long file_open(unsigned long user_path, unsigned long flags) {
    if (!fs::zarud_is_mounted()) return ERROR_NO_DEVICE;
    if (flags != 0) return ERROR_INVALID_ARGUMENT;
    char path[PATH_CAPACITY] = {};
    fs::ZarudEntry entry = {};
    const long found = find_user_path(user_path, path, entry);
    if (found != 0) return found;
    if (entry.type == fs::ZarudNodeType::Directory) return ERROR_IS_DIRECTORY;
    return open_file_entry(thread_current_process_id(), entry.inode);
}

// Call 6.
long file_close(unsigned long descriptor) {
    OpenFile* file = find_open_file(descriptor, thread_current_process_id());
    if (file == nullptr) return ERROR_BAD_HANDLE;
    *file = OpenFile{};
    return 0;
}

// Call 7: the n-th child of directory `dir` into the 60-byte user record.
long directory_child(unsigned long dir, unsigned long n, unsigned long user_record) {
    if (!fs::zarud_is_mounted()) return ERROR_NO_DEVICE;
    if (dir > MAX_INODE_INDEX) return ERROR_INVALID_ARGUMENT;
    if (!user_range_ok(user_record, sizeof(abi::DirectoryEntry), true)) return ERROR_BAD_ADDRESS;
    fs::ZarudEntry entry = {};
    if (!fs::zarud_get_child(static_cast<uint16_t>(dir), n, &entry)) return 0;
    abi::DirectoryEntry record = {};
    record.inode = entry.inode;
    record.type = static_cast<uint32_t>(entry.type);
    record.size = entry.size;
    memcpy(record.name, entry.name, sizeof(record.name));
    copy_to_user(user_record, &record, sizeof(record));
    return 1;
}

// Call 8.
long file_root_inode() {
    if (!fs::zarud_is_mounted()) return ERROR_NO_DEVICE;
    return fs::zarud_root_inode();
}

// Call 53: replaces the whole content of the existing file `user_path`;
// -28 when the disk has too few free blocks, -5 when the write fails.
long file_write(unsigned long user_path, unsigned long data, unsigned long length) {
    if (!fs::zarud_is_mounted()) return ERROR_NO_DEVICE;
    if (length > FILE_WRITE_MAX_LENGTH) return ERROR_INVALID_ARGUMENT;
    char path[PATH_CAPACITY] = {};
    if (!copy_user_string(user_path, path, PATH_CAPACITY)) return ERROR_BAD_ADDRESS;
    if (length > 0 && !user_range_ok(data, length, false)) return ERROR_BAD_ADDRESS;
    fs::ZarudEntry entry = {};
    if (!fs::zarud_find(path, &entry)) return ERROR_NO_ENTRY;
    if (entry.type == fs::ZarudNodeType::Directory) return ERROR_IS_DIRECTORY;
    const void* bytes = length > 0 ? reinterpret_cast<const void*>(data) : nullptr;
    const fs::ZarudResult written = fs::zarud_replace_file(entry.inode, bytes, length);
    if (!written) return change_error(written.error, ERROR_IO);
    return static_cast<long>(length);
}

// Calls 54 and 55: an empty file or directory at the new path `user_path`;
// -28 when the inode table is full, -5 when the disk write fails, -2 for a
// missing parent or a bad name.
long create_node(unsigned long user_path, bool directory) {
    if (!fs::zarud_is_mounted()) return ERROR_NO_DEVICE;
    char path[PATH_CAPACITY] = {};
    fs::ZarudEntry entry = {};
    const long found = find_user_path(user_path, path, entry);
    if (found == ERROR_BAD_ADDRESS) return ERROR_BAD_ADDRESS;
    if (found == 0) return ERROR_INVALID_ARGUMENT;
    uint16_t made = 0;
    const fs::ZarudResult created =
        directory ? fs::zarud_create_directory(path, &made) : fs::zarud_create_file(path, &made);
    return created ? static_cast<long>(made) : change_error(created.error, ERROR_NO_ENTRY);
}

// Call 59: deletes the file or empty directory `user_path`; -39 for a
// directory that still has entries, -22 for the root, -2 when nothing is
// there, -28 / -5 as for the other changes.
long file_delete(unsigned long user_path) {
    if (!fs::zarud_is_mounted()) return ERROR_NO_DEVICE;
    char path[PATH_CAPACITY] = {};
    if (!copy_user_string(user_path, path, PATH_CAPACITY)) return ERROR_BAD_ADDRESS;
    const fs::ZarudResult deleted = fs::zarud_delete(path);
    if (deleted) return 0;
    return deleted.error == fs::ZarudError::Invalid ? ERROR_INVALID_ARGUMENT : change_error(deleted.error, ERROR_NO_ENTRY);
}

// Call 60: renames or moves `user_from` to the new path `user_to`; -2 for a
// missing source or target parent; -22 for the root, a bad target name, a
// directory moved into itself or below itself, or a target name that is
// taken (as call 54 answers for an existing path); -5 when the write fails.
// Open descriptors of a renamed file keep reading it.
long file_rename(unsigned long user_from, unsigned long user_to) {
    if (!fs::zarud_is_mounted()) return ERROR_NO_DEVICE;
    char from[PATH_CAPACITY] = {};
    char to[PATH_CAPACITY] = {};
    if (!copy_user_string(user_from, from, PATH_CAPACITY)) return ERROR_BAD_ADDRESS;
    if (!copy_user_string(user_to, to, PATH_CAPACITY)) return ERROR_BAD_ADDRESS;
    const fs::ZarudResult renamed = fs::zarud_rename(from, to);
    if (renamed) return 0;
    switch (renamed.error) {
    case fs::ZarudError::Invalid:
    case fs::ZarudError::Exists: return ERROR_INVALID_ARGUMENT;
    default: return change_error(renamed.error, ERROR_NO_ENTRY);
    }
}

}  // namespace

void close_process_files(unsigned long pid) {
    for (OpenFile& file : open_files) {
        if (file.used && file.owner == pid) file = OpenFile{};
    }
}

void reset_files() {
    for (OpenFile& file : open_files) file = OpenFile{};
}

long open_file_entry(unsigned long owner, unsigned short inode) {
    for (unsigned long i = 0; i < OPEN_FILE_COUNT; ++i) {
        if (open_files[i].used) continue;
        open_files[i] = OpenFile{owner, inode, 0, true, fs::zarud_generation(inode)};
        return static_cast<long>(i + FIRST_FILE_DESCRIPTOR);
    }
    return ERROR_TOO_MANY_FILES;
}

OpenFile* find_open_file(unsigned long descriptor, unsigned long owner) {
    if (descriptor < FIRST_FILE_DESCRIPTOR || descriptor >= FIRST_FILE_DESCRIPTOR + OPEN_FILE_COUNT) {
        return nullptr;
    }
    OpenFile& file = open_files[descriptor - FIRST_FILE_DESCRIPTOR];
    return file.used && file.owner == owner ? &file : nullptr;
}

long read_file(unsigned long descriptor, unsigned long buffer, unsigned long length) {
    OpenFile* file = find_open_file(descriptor, thread_current_process_id());
    if (file == nullptr) return ERROR_BAD_HANDLE;
    if (!fs::zarud_same_node(file->inode, file->generation)) return ERROR_NO_ENTRY;
    if (length > abi::STREAM_MAX_LENGTH) return ERROR_INVALID_ARGUMENT;
    if (length > 0 && !user_range_ok(buffer, length, true)) return ERROR_BAD_ADDRESS;
    uint32_t count = 0;
    void* target = length > 0 ? reinterpret_cast<void*>(buffer) : nullptr;
    if (!fs::zarud_read_file_range(file->inode, file->position, target, length, &count)) return ERROR_IO;
    file->position += count;
    return static_cast<long>(count);
}

void handle_filesystem(Registers* frame) {
    switch (frame->eax) {
    case abi::SYSCALL_FILE_OPEN:
        set_result(frame, file_open(frame->ebx, frame->ecx));
        return;
    case abi::SYSCALL_FILE_CLOSE:
        set_result(frame, file_close(frame->ebx));
        return;
    case abi::SYSCALL_DIRECTORY_CHILD:
        set_result(frame, directory_child(frame->ebx, frame->ecx, frame->edx));
        return;
    case abi::SYSCALL_FILE_ROOT_INODE:
        set_result(frame, file_root_inode());
        return;
    case abi::SYSCALL_FILE_WRITE:
        set_result(frame, file_write(frame->ebx, frame->ecx, frame->edx));
        return;
    case abi::SYSCALL_FILE_CREATE:
        set_result(frame, create_node(frame->ebx, false));
        return;
    case abi::SYSCALL_DIRECTORY_CREATE:
        set_result(frame, create_node(frame->ebx, true));
        return;
    case abi::SYSCALL_FILE_DELETE:
        set_result(frame, file_delete(frame->ebx));
        return;
    case abi::SYSCALL_FILE_RENAME:
        set_result(frame, file_rename(frame->ebx, frame->ecx));
        return;
    default:
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
}

}  // namespace kernel::syscalls

namespace kernel {
void syscall_close_process_files(unsigned long pid) { syscalls::close_process_files(pid); }
}  // namespace kernel
