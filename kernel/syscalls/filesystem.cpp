// The file group of system calls and its open-file table.
//
// Built so far: the table with its owners, closing a process's files when it
// ends, and reading through a descriptor (the stream read of descriptors 3 to
// 10). The file calls themselves (5 to 8, 53 to 55) answer -38 until they are
// served, so no descriptor can be opened from ring 3 yet.
#include "syscalls/filesystem.h"

#include "abi/syscalls.h"
#include "fs/zarud.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/thread.h"

namespace kernel::syscalls {

namespace {
OpenFile open_files[OPEN_FILE_COUNT];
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
        open_files[i] = OpenFile{owner, inode, 0, true};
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
    if (length > abi::STREAM_MAX_LENGTH) return ERROR_INVALID_ARGUMENT;
    if (length > 0 && !user_range_ok(buffer, length, true)) return ERROR_BAD_ADDRESS;
    uint32_t count = 0;
    if (!fs::zarud_read_file_range(file->inode, file->position, reinterpret_cast<void*>(buffer), length,
                                   &count)) {
        return ERROR_IO;
    }
    file->position += count;
    return static_cast<long>(count);
}

void handle_filesystem(Registers* frame) { set_result(frame, ERROR_NO_SYSCALL); }

}  // namespace kernel::syscalls

namespace kernel {
void syscall_close_process_files(unsigned long pid) { syscalls::close_process_files(pid); }
}  // namespace kernel
