// The first program of the file-call test kernel (dided-test-files), run on
// the test disk of user/tests/files.cmake. It prints failures and the line
// "N passed, N failed" into the kernel log and ends the user task with
// status 0.
//
// On a disk where it has not run yet it checks the file calls with their
// errors (listing, opening, reading, the descriptor table, creating and
// writing, deleting and renaming, descriptors of other processes and of
// ended ones), the speaker
// and serial calls, and finally writes files::PERSIST ("[files] persist:
// written"). On a disk that already holds that file (the same image booted
// again) it only reads back what the first run wrote ("[files] persist:
// read back").
#include "files/files.h"
#include "runtime/text.h"

namespace {

// A read-only user address (the code) and a kernel address.
constexpr uint32_t CODE = 0x40000000;
constexpr uint32_t KERNEL = 0x00100000;
// The end of the main stack: the page above it is not mapped.
constexpr uint32_t STACK_END = 0x40061000;
// Also returned when `dir` itself is refused, so a failed lookup can be told from a child only by
// comparing with this value.
constexpr uint32_t NOT_FOUND = 0xFFFFFFFF;

// The inode of the child `name` of directory `dir` (filling `entry`), or NOT_FOUND.
uint32_t find_child(uint32_t dir, const char* name, abi::DirectoryEntry& entry) {
    // Children are numbered from 0, and a return of 1 means the record was filled. Both 0 (past
    // the last child) and a negative error end the search. After a miss `entry` holds the last
    // child looked at, so callers test the returned inode before they trust the record.
    for (uint32_t n = 0; dided::directory_child(dir, n, &entry) == 1; ++n) {
        if (strcmp(entry.name, name) == 0) return entry.inode;
    }
    return NOT_FOUND;
}

// Reads `path` whole through a descriptor into `buffer` in reads of `chunk`
// bytes; the byte count, or the first error.
long read_whole(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t chunk) {
    const long fd = dided::file_open(path);
    if (fd < 0) return fd;
    uint32_t total = 0;
    long n = 0;
    // The remaining space is tested first, so nothing is requested once the buffer is full, and a
    // file longer than `capacity` is cut without an error. For the 5000-byte file with capacity
    // 8192 and chunk 4096, the reads return 4096, then 904, then 0, which ends the loop.
    while (total < capacity && (n = dided::read(static_cast<uint32_t>(fd), buffer + total,
                                                 capacity - total < chunk ? capacity - total : chunk)) > 0) {
        total += static_cast<uint32_t>(n);
    }
    // Closed on the error path as well: the descriptor checks count on every entry being free
    // again.
    dided::file_close(static_cast<uint32_t>(fd));
    // `n` is negative only if a read failed; the bytes read before that are then dropped in favour
    // of the error.
    return n < 0 ? n : static_cast<long>(total);
}

// The length is compared before any byte is touched, so a caller may pass a negative read result
// cast to unsigned: it becomes a huge number, differs from 5000, and gives false.
bool is_big(const uint8_t* data, uint32_t length) {
    if (length != files::BIG_SIZE) return false;
    for (uint32_t i = 0; i < length; ++i) {
        if (data[i] != files::big_byte(i)) return false;
    }
    return true;
}

void listing_checks(test::Checks& c) {
    const long root = dided::file_root_inode();
    c.check(root >= 0, "file_root_inode");
    abi::DirectoryEntry entry = {};
    const uint32_t r = static_cast<uint32_t>(root);
    // find_child has to stand left of the &&, because it fills the `entry` whose type is tested on
    // the right. The same order is kept in the checks below.
    c.check(find_child(r, "bin", entry) != NOT_FOUND && entry.type == abi::DIRECTORY_ENTRY_DIRECTORY, "/bin listed");
    const uint32_t data = find_child(r, "data", entry);
    c.check(data != NOT_FOUND && entry.type == abi::DIRECTORY_ENTRY_DIRECTORY, "/data listed");
    const uint32_t pattern = find_child(data, "pattern.bin", entry);
    c.check(pattern != NOT_FOUND && entry.type == abi::DIRECTORY_ENTRY_FILE && entry.size == files::PATTERN_SIZE,
            "/data/pattern.bin listed with its size");
    c.check(find_child(data, "dir", entry) != NOT_FOUND && entry.type == abi::DIRECTORY_ENTRY_DIRECTORY,
            "/data/dir listed");

    // A known filler makes a stray write visible: if either of the next two calls stored a record,
    // the inode would no longer read 0x5A5A5A5A.
    memset(&entry, 0x5A, sizeof(entry));
    // A file counts as a directory without children: the answer is 0, not an error.
    c.equal(dided::directory_child(pattern, 0, &entry), 0, "directory_child on a file");
    c.equal(dided::directory_child(r, 1000, &entry), 0, "directory_child past the last child");
    c.check(entry.inode == 0x5A5A5A5A, "a record without a child is untouched");
    c.equal(dided::directory_child(0x10000, 0, &entry), abi::ERROR_INVALID_ARGUMENT, "directory 0x10000");
    c.equal(dided::directory_child(r, 0, reinterpret_cast<void*>(CODE)), abi::ERROR_BAD_ADDRESS,
            "record in the code");
    // The record starts on the mapped stack but only 20 bytes remain before the unmapped page, so
    // the kernel has to check the whole range and not just the first byte.
    c.equal(dided::directory_child(r, 0, reinterpret_cast<void*>(STACK_END - 20)), abi::ERROR_BAD_ADDRESS,
            "record running off the stack");
}

// Each open here is expected to fail, so no descriptor is left behind; read_checks relies on that
// when it expects 3.
void open_checks(test::Checks& c) {
    // Both arguments are bad on purpose. ERROR_INVALID_ARGUMENT shows that the flags are judged
    // first; had the path been looked at first, the result would be ERROR_BAD_ADDRESS. The raw
    // call lets the test choose the flags.
    c.equal(dided::syscall(abi::SYSCALL_FILE_OPEN, KERNEL, 1), abi::ERROR_INVALID_ARGUMENT,
            "file_open with flags 1 before the path is looked at");
    c.equal(dided::file_open("/data/none"), abi::ERROR_NO_ENTRY, "open of a missing file");
    c.equal(dided::file_open("/nope/x"), abi::ERROR_NO_ENTRY, "open in a missing directory");
    c.equal(dided::file_open(files::DATA), abi::ERROR_IS_DIRECTORY, "open of a directory");
    c.equal(dided::file_open(nullptr), abi::ERROR_BAD_ADDRESS, "open of a null path");
    c.equal(dided::file_open(reinterpret_cast<const char*>(KERNEL)), abi::ERROR_BAD_ADDRESS, "open of a kernel path");
    c.equal(dided::file_open(""), abi::ERROR_BAD_ADDRESS, "open of an empty path");
    // The four characters fill the last mapped bytes and have no terminator, so looking for the
    // end of the path leads into the unmapped page.
    char* edge = reinterpret_cast<char*>(STACK_END - 4);
    memcpy(edge, "/abc", 4);
    c.equal(dided::file_open(edge), abi::ERROR_BAD_ADDRESS, "open of a path running off the stack");
    char path[130];
    path[0] = '/';
    for (uint32_t i = 1; i < sizeof(path); ++i) path[i] = 'p';
    // A slash and 127 letters, 128 characters before the terminator: one more than is accepted.
    path[128] = '\0';
    c.equal(dided::file_open(path), abi::ERROR_BAD_ADDRESS, "open of a 128-character path");
    // Moving the terminator down by one gives the longest accepted path. ERROR_NO_ENTRY rather
    // than ERROR_BAD_ADDRESS proves that it was taken and looked up.
    path[127] = '\0';
    c.equal(dided::file_open(path), abi::ERROR_NO_ENTRY, "open of a 127-character path");
}

void read_checks(test::Checks& c) {
    // The two reads below depend on this size: the first must be a full 4096 bytes, and the second
    // must be neither empty nor full, here 6400 - 4096 = 2304 bytes.
    static_assert(files::PATTERN_SIZE > 4096 && files::PATTERN_SIZE < 8192);
    // As large as the refused request of 5000 bytes, so that only the length, and not the
    // destination, can be the reason for the refusal.
    uint8_t buffer[5000];
    const long fd = dided::file_open(files::PATTERN);
    // Holds only if nothing is open at this point, since the lowest free descriptor is given out
    // and 3 is the first.
    c.equal(fd, 3, "the first descriptor is 3");
    const uint32_t d = static_cast<uint32_t>(fd);
    c.equal(dided::read(d, buffer, 5000), abi::ERROR_INVALID_ARGUMENT, "read of 5000 bytes");
    c.equal(dided::read(d, reinterpret_cast<void*>(CODE), 10), abi::ERROR_BAD_ADDRESS, "read into the code");
    c.equal(dided::read(d, reinterpret_cast<void*>(KERNEL), 10), abi::ERROR_BAD_ADDRESS, "read into the kernel");
    // Follows three refused reads, and the bytes are then compared from offset 0: a refused read
    // must not move the position.
    c.equal(dided::read(d, buffer, 4096), 4096, "read of 4096 bytes");
    bool same = true;
    for (uint32_t i = 0; i < 4096; ++i) same = same && buffer[i] == static_cast<uint8_t>(files::pattern_byte(i));
    c.check(same, "the first 4096 bytes");
    c.equal(dided::read(d, buffer, 4096), files::PATTERN_SIZE - 4096, "read of the rest");
    same = true;
    for (uint32_t i = 0; i < files::PATTERN_SIZE - 4096; ++i) {
        same = same && buffer[i] == static_cast<uint8_t>(files::pattern_byte(4096 + i));
    }
    c.check(same, "the rest, from the second block");
    c.equal(dided::read(d, buffer, 4096), 0, "read at the end of the file");
    // With a length of 0 even a null buffer is accepted.
    c.equal(dided::read(d, nullptr, 0), 0, "read of 0 bytes");
    c.equal(dided::file_close(d), 0, "close");
    c.equal(dided::file_close(d), abi::ERROR_BAD_HANDLE, "close of a closed descriptor");
    c.equal(dided::read(d, buffer, 1), abi::ERROR_BAD_HANDLE, "read of a closed descriptor");
    // The last three checks use the numbers just outside the valid range of 3 to 10.
    c.equal(dided::read(11, buffer, 1), abi::ERROR_BAD_HANDLE, "read of descriptor 11");
    c.equal(dided::file_close(2), abi::ERROR_BAD_HANDLE, "close of descriptor 2");
    c.equal(dided::file_close(11), abi::ERROR_BAD_HANDLE, "close of descriptor 11");
}

// Expects an empty table on entry and leaves it empty. The table holds eight entries, descriptors
// 3 to 10.
void table_checks(test::Checks& c) {
    bool in_order = true;
    // The && stops opening files after the first wrong number, so one mismatch fails the check as
    // a whole.
    for (long expected = 3; expected <= 10; ++expected) in_order = in_order && dided::file_open(files::PATTERN) == expected;
    c.check(in_order, "eight opens give descriptors 3 to 10");
    c.equal(dided::file_open(files::PATTERN), abi::ERROR_TOO_MANY_FILES, "the ninth open");
    // The higher descriptor is closed first, so getting 4 back before 7 shows that entries are not
    // reused in the order in which they were closed.
    c.equal(dided::file_close(7), 0, "close 7");
    c.equal(dided::file_close(4), 0, "close 4");
    c.equal(dided::file_open(files::PATTERN), 4, "the lowest free descriptor first");
    c.equal(dided::file_open(files::PATTERN), 7, "then the next one");
    c.equal(dided::file_open(files::PATTERN), abi::ERROR_TOO_MANY_FILES, "full again");
    bool closed = true;
    for (uint32_t d = 3; d <= 10; ++d) closed = closed && dided::file_close(d) == 0;
    c.check(closed, "closing all eight");
}

void write_checks(test::Checks& c) {
    // One byte more than the largest write accepted, so the refused request of 8193 bytes still
    // has a valid source.
    uint8_t data[8193];
    // The shifted term in big_byte keeps 256-byte blocks from being alike: byte 0 is 0, while byte
    // 256 is 13 * 256 + 1, which is 1 after the cast. A block read from the wrong place therefore
    // shows up.
    for (uint32_t i = 0; i < sizeof(data); ++i) data[i] = files::big_byte(i);
    c.check(dided::directory_create(files::WORK) > 0, "directory_create /data/t");
    c.equal(dided::directory_create(files::WORK), abi::ERROR_INVALID_ARGUMENT, "directory_create of an existing path");
    c.equal(dided::directory_create("/nope/d"), abi::ERROR_NO_ENTRY, "directory_create with a missing parent");
    // The result is kept because it is the new file's inode, which the listing has to show again
    // further down.
    const long big = dided::file_create(files::BIG);
    c.check(big > 0, "file_create");
    c.equal(dided::file_create(files::BIG), abi::ERROR_INVALID_ARGUMENT, "file_create of an existing path");
    c.equal(dided::file_create(files::PATTERN), abi::ERROR_INVALID_ARGUMENT, "file_create of a disk file");
    c.equal(dided::file_create("/nope/a.bin"), abi::ERROR_NO_ENTRY, "file_create with a missing parent");
    c.equal(dided::file_create("/data/pattern.bin/x"), abi::ERROR_NO_ENTRY, "file_create under a file");
    c.equal(dided::file_create(""), abi::ERROR_BAD_ADDRESS, "file_create of an empty path");
    c.equal(dided::file_create(reinterpret_cast<const char*>(KERNEL)), abi::ERROR_BAD_ADDRESS,
            "file_create of a kernel path");

    c.equal(dided::file_write(files::BIG, data, 8193), abi::ERROR_INVALID_ARGUMENT, "file_write of 8193 bytes");
    c.equal(dided::file_write(files::BIG, reinterpret_cast<const void*>(KERNEL), 10), abi::ERROR_BAD_ADDRESS,
            "file_write from the kernel");
    c.equal(dided::file_write("/data/t/none", data, 10), abi::ERROR_NO_ENTRY, "file_write of a missing file");
    c.equal(dided::file_write(files::WORK, data, 10), abi::ERROR_IS_DIRECTORY, "file_write of a directory");
    c.equal(dided::file_write(files::BIG, data, 8192), 8192, "file_write of 8192 bytes");
    // Writing replaces the whole content instead of overlaying its start. After the 8192 bytes
    // before it, the file must be 5000 bytes long, as the read back and the listing confirm.
    c.equal(dided::file_write(files::BIG, data, files::BIG_SIZE), files::BIG_SIZE, "file_write of 5000 bytes");
    uint8_t back[8192];
    // Reads of 1000 bytes make the descriptor carry its position over five full reads; the sixth
    // returns 0.
    const long got = read_whole(files::BIG, back, sizeof(back), 1000);
    c.equal(got, files::BIG_SIZE, "reading back the whole file");
    c.check(is_big(back, static_cast<uint32_t>(got)), "what was written is read back");
    abi::DirectoryEntry entry = {};
    const long root = dided::file_root_inode();
    // The inner search yields the inode of /data, in which the outer one looks for "t". Both fill
    // the same `entry`, which is fine because only the returned inode is used here.
    const uint32_t work = find_child(find_child(static_cast<uint32_t>(root), "data", entry), "t", entry);
    c.check(find_child(work, "a.bin", entry) == static_cast<uint32_t>(big) && entry.size == files::BIG_SIZE,
            "the listing shows the new size");

    c.check(dided::file_create(files::EMPTIED) > 0, "file_create of a second file");
    c.equal(dided::file_write(files::EMPTIED, data, 100), 100, "file_write of 100 bytes");
    // A write of no bytes is how a file is emptied; the null source is accepted because nothing is
    // copied.
    c.equal(dided::file_write(files::EMPTIED, nullptr, 0), 0, "file_write of 0 bytes");
    c.equal(read_whole(files::EMPTIED, back, sizeof(back), 100), 0, "an emptied file reads nothing");
    c.check(find_child(work, "empty.bin", entry) != NOT_FOUND && entry.size == 0, "the listing shows size 0");

    // A file shortened while it is open: the position lies beyond the end.
    c.check(dided::file_create("/data/t/short.bin") > 0, "file_create of a third file");
    c.equal(dided::file_write("/data/t/short.bin", data, 300), 300, "file_write of 300 bytes");
    const long fd = dided::file_open("/data/t/short.bin");
    c.equal(dided::read(static_cast<uint32_t>(fd), back, 200), 200, "read before the file shrinks");
    c.equal(dided::file_write("/data/t/short.bin", data, 10), 10, "the file is replaced while open");
    // The position is 200 and the file now has 10 bytes. Standing beyond the end is an error,
    // unlike standing exactly at the end, where read_checks gets 0.
    c.equal(dided::read(static_cast<uint32_t>(fd), back, 200), abi::ERROR_IO, "read beyond the new end");
    c.equal(dided::file_close(static_cast<uint32_t>(fd)), 0, "close of the shrunk file");
}

// Writes `text` as the whole content of the new file `path`.
bool make_file(const char* path, const char* text) {
    // The terminator is not counted, so it does not reach the disk.
    const uint32_t length = static_cast<uint32_t>(strlen(text));
    // An existing path makes file_create fail, and the && then leaves that file's content alone.
    return dided::file_create(path) > 0 && dided::file_write(path, text, length) == static_cast<long>(length);
}

// The order of the steps matters: a.txt and sub/b.txt must exist for the refusals, b.txt keeps sub
// from being deleted until the end, and the final state is what persist_read expects after the
// reboot.
void delete_rename_checks(test::Checks& c) {
    c.check(dided::directory_create(files::RENAMES) > 0 && dided::directory_create("/data/r/sub") > 0,
            "directory_create /data/r and /data/r/sub");
    c.check(make_file("/data/r/a.txt", "silinecek") && make_file("/data/r/sub/b.txt", "b"), "two files to work on");

    struct Refusal {
        const char* what;
        const char* path;
        long result;
    };
    const Refusal deletions[] = {
        {"file_delete of the root", "/", abi::ERROR_INVALID_ARGUMENT},
        {"file_delete of a directory with an entry", "/data/r/sub", abi::ERROR_NOT_EMPTY},
        {"file_delete of a missing file", "/data/r/none", abi::ERROR_NO_ENTRY},
        {"file_delete under a file", "/data/r/a.txt/x", abi::ERROR_NO_ENTRY},
        {"file_delete of an empty path", "", abi::ERROR_BAD_ADDRESS},
        {"file_delete of a kernel path", reinterpret_cast<const char*>(KERNEL), abi::ERROR_BAD_ADDRESS},
    };
    // The refusals must leave the disk unchanged, because the steps below still use a.txt and
    // sub/b.txt.
    for (const Refusal& r : deletions) c.equal(dided::file_delete(r.path), r.result, r.what);

    // A descriptor open on a file that is deleted fails from then on.
    char back[16] = {};
    const long fd = dided::file_open("/data/r/a.txt");
    c.equal(dided::read(static_cast<uint32_t>(fd), back, 3), 3, "read before the deletion");
    c.equal(dided::file_delete("/data/r/a.txt"), 0, "file_delete of an open file");
    c.equal(dided::read(static_cast<uint32_t>(fd), back, 3), abi::ERROR_NO_ENTRY, "read of a deleted file");
    // The descriptor outlives its file: reading fails, but the entry stays taken until it is
    // closed.
    c.equal(dided::file_close(static_cast<uint32_t>(fd)), 0, "close of a deleted file");
    c.equal(dided::file_open("/data/r/a.txt"), abi::ERROR_NO_ENTRY, "the deleted file is gone");

    // Moving keeps the content, and an open descriptor keeps reading.
    c.check(make_file("/data/r/c.txt", files::MOVED_TEXT), "a file to move");
    c.equal(dided::file_rename("/data/r/c.txt", "/data/r/sub/d.txt"), 0, "file_rename into a directory");
    c.equal(dided::file_open("/data/r/c.txt"), abi::ERROR_NO_ENTRY, "the old name is gone");
    const long moved = dided::file_open("/data/r/sub/d.txt");
    c.equal(dided::read(static_cast<uint32_t>(moved), back, 3), 3, "read under the new name");
    c.equal(dided::file_rename("/data/r/sub/d.txt", files::MOVED), 0, "file_rename of an open file");
    // Three of the seven characters are already read, so a request for 8 returns the remaining 4.
    // They land behind the first three, which lets the next check compare the text in one piece.
    c.equal(dided::read(static_cast<uint32_t>(moved), back + 3, 8), 4, "the descriptor reads on after the rename");
    c.check(memcmp(back, files::MOVED_TEXT, 7) == 0, "the whole content, in order");
    // Frees descriptor 3, which process_checks expects to get first.
    dided::file_close(static_cast<uint32_t>(moved));

    struct RenameRefusal {
        const char* what;
        const char* from;
        const char* to;
        long result;
    };
    // Apart from the missing file and the kernel path, the sources exist, so the refusal comes
    // from the target or from the root itself.
    const RenameRefusal renames[] = {
        {"file_rename of the root", "/", "/x", abi::ERROR_INVALID_ARGUMENT},
        {"file_rename of a directory below itself", files::RENAMES, "/data/r/sub/r", abi::ERROR_INVALID_ARGUMENT},
        {"file_rename onto a taken name", files::MOVED, "/data/r/sub/b.txt", abi::ERROR_INVALID_ARGUMENT},
        {"file_rename of a missing file", "/data/r/none", "/data/r/x", abi::ERROR_NO_ENTRY},
        {"file_rename into a missing directory", files::MOVED, "/nope/x", abi::ERROR_NO_ENTRY},
        {"file_rename to an empty path", files::MOVED, "", abi::ERROR_BAD_ADDRESS},
        {"file_rename from a kernel path", reinterpret_cast<const char*>(KERNEL), "/data/r/x", abi::ERROR_BAD_ADDRESS},
    };
    for (const RenameRefusal& r : renames) c.equal(dided::file_rename(r.from, r.to), r.result, r.what);

    c.equal(dided::file_delete("/data/r/sub/b.txt"), 0, "file_delete of the last entry");
    c.equal(dided::file_delete("/data/r/sub"), 0, "file_delete of the emptied directory");
    abi::DirectoryEntry entry = {};
    const uint32_t data = find_child(static_cast<uint32_t>(dided::file_root_inode()), "data", entry);
    const uint32_t work = find_child(data, "r", entry);
    // Children are numbered from 0, so finding e.txt while child 1 does not exist means that it is
    // the only entry.
    c.check(find_child(work, "e.txt", entry) != NOT_FOUND && dided::directory_child(work, 1, &entry) == 0,
            "/data/r lists only e.txt");
}

// Waits until the main thread of `pid` is named "H <count>"; the count, or
// -1 when the process ends first, the bound passes or the name says more.
long hog_count(uint32_t pid) {
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        char name[24] = {};
        // No name can be read once the process has ended, so there is nothing left to wait for.
        if (!test::main_thread_name(pid, name)) return -1;
        if (name[0] == 'H' && name[1] == ' ') {
            uint32_t position = 2;
            const uint32_t count = test::parse_number(name, position);
            // parse_number moves `position` past the digits. For "H 7" it stops at the terminator
            // and the count is 7; anything after the digits gives -1.
            return name[position] == '\0' ? static_cast<long>(count) : -1;
        }
        test::pause_round(round);
    }
    return -1;
}

// Needs an empty descriptor table and the directory /data/t from write_checks. The parent keeps
// descriptor 3 open through both helpers, and the expected numbers below follow from that.
void process_checks(test::Checks& c) {
    c.check(dided::file_create(files::SHARED) > 0, "file_create of the shared file");
    // Written before the foreign helper is spawned, since the helper reads this file back.
    c.equal(dided::file_write(files::SHARED, files::SHARED_TEXT, sizeof(files::SHARED_TEXT) - 1),
            sizeof(files::SHARED_TEXT) - 1, "file_write of the shared file");
    const long fd = dided::file_open(files::PATTERN);
    // The helper is told the number 3 in its process name, so its checks mean something only if
    // the parent really holds that descriptor.
    c.equal(fd, 3, "the parent's descriptor");

    const long foreign = dided::spawn(files::HELPER, "foreign 3");
    c.check(foreign > 0, "spawn of the foreign helper");
    uint32_t passed = 0, failed = 0, mask = 0;
    // If the spawn failed, no report is waited for and the three counters stay 0.
    const bool reported = foreign > 0 && test::read_report(static_cast<uint32_t>(foreign), test::WAIT_ROUNDS,
                                                           passed, failed, mask);
    c.add_report("foreign helper", reported, passed, failed, mask);
    char buffer[16] = {};
    // The helper tried to read and close this descriptor. Getting '0' to 'f' now shows that it is
    // still open and that its position has not moved.
    c.equal(dided::read(static_cast<uint32_t>(fd), buffer, 16), 16, "the parent still reads its descriptor");
    c.check(buffer[0] == '0' && buffer[15] == 'f', "from the start of the file");

    // A helper takes every free entry and ends without closing them.
    const long hog = dided::spawn(files::HELPER, files::HOG);
    c.check(hog > 0, "spawn of the hog helper");
    // The eight entries are shared by all processes: the parent holds one, which leaves 8 - 1 = 7.
    // Waiting for the count also guarantees that the table is full before the next open.
    c.equal(hog > 0 ? hog_count(static_cast<uint32_t>(hog)) : -1, 7, "the hog opened the seven free entries");
    c.equal(dided::file_open(files::PATTERN), abi::ERROR_TOO_MANY_FILES, "the table is full while the hog lives");
    // The signal the hog waits for. Given any earlier, it could end before the full table was
    // seen.
    dided::set_thread_name(files::GO);
    // The opens below have to wait for this, because the hog's entries become free only through
    // its end.
    c.check(hog > 0 && test::wait_gone(static_cast<uint32_t>(hog), test::WAIT_ROUNDS), "the hog ends");
    bool in_order = true;
    // Starts at 4, as the parent still holds 3.
    for (long expected = 4; expected <= 10; ++expected) in_order = in_order && dided::file_open(files::PATTERN) == expected;
    c.check(in_order, "the ended process's descriptors are free again");
    bool closed = true;
    for (uint32_t d = 3; d <= 10; ++d) closed = closed && dided::file_close(d) == 0;
    c.check(closed, "closing all eight");
}

void device_checks(test::Checks& c) {
    c.equal(dided::serial_write("[files] seri hat: merhaba\n"), 0, "serial_write");
    // A null text has an error of its own here, whereas file_open answers ERROR_BAD_ADDRESS for a
    // null path.
    c.equal(dided::serial_write(nullptr), abi::ERROR_NO_TEXT, "serial_write of a null text");
    c.equal(dided::serial_write(reinterpret_cast<const char*>(KERNEL)), abi::ERROR_BAD_ADDRESS,
            "serial_write of kernel memory");
    char* edge = reinterpret_cast<char*>(STACK_END - 4);
    memcpy(edge, "SIZ!", 4);
    c.equal(dided::serial_write(edge), abi::ERROR_BAD_ADDRESS, "serial_write of a text running off the stack");

    // Each pair is a frequency in Hz and a length in ms, with one value to be refused and an
    // ordinary one beside it.
    const uint32_t refused[][2] = {{19, 100}, {20001, 100}, {440, 0}, {440, 2001}};
    for (const auto& note : refused) {
        c.equal(dided::audio_play_note(note[0], note[1]), abi::ERROR_INVALID_ARGUMENT, "audio_play_note out of range");
    }
    const long before = dided::ticks();
    c.equal(dided::audio_play_note(440, 1), 0, "audio_play_note 440 Hz for 1 ms");
    // The clock is read before the call, so even a note of 1 ms must last until the tick count has
    // moved on.
    c.check(dided::ticks() > before, "the note sleeps at least one tick");
}

// Has to run last: the existence of this file is what makes main take the read-only path on the
// next boot, where everything written by the other checks is expected to be in place.
void persist_write(test::Checks& c) {
    c.check(dided::file_create(files::PERSIST) > 0, "file_create of the persistent file");
    c.equal(dided::file_write(files::PERSIST, files::PERSIST_TEXT, sizeof(files::PERSIST_TEXT) - 1),
            sizeof(files::PERSIST_TEXT) - 1, "file_write of the persistent file");
    c.note("persist: written");
}

void persist_read(test::Checks& c) {
    uint8_t back[8192];
    // The buffer is larger than any of the files read here, so one that came back too long would
    // show in its length. 4096 is the largest read that read_checks finds accepted.
    const long got = read_whole(files::PERSIST, back, sizeof(back), 4096);
    c.equal(got, sizeof(files::PERSIST_TEXT) - 1, "length of the persistent file");
    // The length is checked separately above, because comparing only the expected bytes would not
    // notice extra ones behind them.
    c.check(got > 0 && memcmp(back, files::PERSIST_TEXT, sizeof(files::PERSIST_TEXT) - 1) == 0,
            "content of the persistent file");
    const long big = read_whole(files::BIG, back, sizeof(back), 4096);
    c.check(big > 0 && is_big(back, static_cast<uint32_t>(big)), "the 5000-byte file after the reboot");
    c.equal(read_whole(files::EMPTIED, back, sizeof(back), 4096), 0, "the emptied file after the reboot");
    const long moved = read_whole(files::MOVED, back, sizeof(back), 4096);
    c.check(moved == 7 && memcmp(back, files::MOVED_TEXT, 7) == 0, "the moved file after the reboot");
    c.equal(dided::file_open("/data/r/a.txt"), abi::ERROR_NO_ENTRY, "the deleted file after the reboot");
    c.equal(dided::file_open("/data/r/sub"), abi::ERROR_NO_ENTRY, "the deleted directory after the reboot");
    c.note("persist: read back");
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[files] ");
    // The marker file decides between the two runs. On a fresh disk this open fails and takes no
    // descriptor, so the numbering still starts at 3.
    const long persisted = dided::file_open(files::PERSIST);
    if (persisted >= 0) {
        dided::file_close(static_cast<uint32_t>(persisted));
        persist_read(c);
    } else {
        // Any error other than a missing file counts as a failure, yet the full set of checks
        // still runs.
        c.equal(persisted, abi::ERROR_NO_ENTRY, "a fresh disk");
        listing_checks(c);
        open_checks(c);
        read_checks(c);
        table_checks(c);
        // Must come before process_checks, which puts its shared file into the directory created
        // here.
        write_checks(c);
        delete_rename_checks(c);
        process_checks(c);
        device_checks(c);
        persist_write(c);
    }
    c.summary();
    // The status is 0 even when checks failed; the result is found only in the log.
    dided::exit(0);
}
