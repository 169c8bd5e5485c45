// The file group of system calls (files, directories, deletion and
// renaming) and its open-file table: eight entries,
// descriptor d (3 to 10) names entry d - 3, and an entry is usable only by
// the process that opened it.
#pragma once

namespace kernel {
// Frees every open-file entry owned by process `pid` (when it ends).
void syscall_close_process_files(unsigned long pid);
}  // namespace kernel

namespace kernel::syscalls {

// Number of open-file entries; descriptors FIRST_FILE_DESCRIPTOR and up.
constexpr unsigned long OPEN_FILE_COUNT = 8;
constexpr unsigned long FIRST_FILE_DESCRIPTOR = 3;

// One open file.
struct OpenFile {
    unsigned long owner;     // process id of the opener
    unsigned short inode;    // the file's inode index
    unsigned long position;  // byte offset of the next read
    bool used;
    unsigned long generation;  // fs::zarud_generation of the inode when opened
};

// Frees every entry owned by `pid`.
void close_process_files(unsigned long pid);
// Frees all entries.
void reset_files();
// Takes the first free entry for `owner` reading `inode` (as it is now: a
// later deletion of the file is noticed) from offset 0;
// its descriptor (3 to 10), or -24 when all entries are in use.
long open_file_entry(unsigned long owner, unsigned short inode);
// The entry of `descriptor` if it is 3 to 10, in use and owned by `owner`;
// null otherwise.
OpenFile* find_open_file(unsigned long descriptor, unsigned long owner);
// The stream read of descriptors above 2 for the calling process: -9 for a
// descriptor it has not opened, -2 once its file has been deleted (the
// descriptor stays until closed), -22 above 4096 bytes, -14 for a buffer that is
// not writable user memory, -5 when the disk read fails; else the count read
// (0 at the end of the file), advancing the position.
long read_file(unsigned long descriptor, unsigned long buffer, unsigned long length);

}  // namespace kernel::syscalls
