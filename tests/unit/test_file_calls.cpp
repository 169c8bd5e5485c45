// The file calls (kernel/syscalls/filesystem.cpp: open, read, close, list,
// write, create, delete, rename), the audio call
// (audio.cpp) and the serial-write call (serial_dev.cpp).
//
// The file calls run over the real ZARUD code and ATA driver on the ATA
// channel model, with an image built here. The serial call writes through
// the real serial driver into the UART model. The paging manager's user-range
// check is replaced by a page table kept here over real memory mapped at
// user addresses; the calling process is whatever the test says; play_note
// is a recording stand-in.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "abi/errors.h"
#include "abi/records.h"
#include "abi/syscalls.h"
#include "devices/ata_pio.h"
#include "devices/serial_device.h"
#include "fake_ata.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fake_uart.h"
#include "fs/zarud.h"
#include "memory/vmm.h"
#include "syscalls/common.h"
#include "syscalls/filesystem.h"
#include "syscalls/syscall.h"

namespace {

constexpr unsigned long PAGE = 4096;
// Both bounds are inclusive, so a range whose last byte is exactly USER_LAST still counts as user
// memory.
constexpr unsigned long USER_START = 0x40000000;
constexpr unsigned long USER_LAST = 0xFFBFFFFF;
// User memory: pages 0 and 1 writable, page 2 read-only, page 3 absent.
constexpr unsigned long AREA = 0x60000000;
constexpr unsigned long READ_ONLY_PAGE = AREA + 2 * PAGE;
constexpr unsigned long ABSENT_PAGE = AREA + 3 * PAGE;

std::map<unsigned long, bool> pages;  // present user pages -> writable
unsigned long current_pid = 1;
std::vector<std::pair<unsigned long, unsigned long>> notes;  // play_note calls

}  // namespace

// ---- Stand-ins ----

bool mem::Vmm::is_user_range(unsigned long start, unsigned long length, bool writable) const {
    // An address outside user space is refused even for zero bytes, while zero bytes at an address
    // inside it pass without a look at the page map.
    if (start < USER_START || start > USER_LAST) return false;
    if (length == 0) return true;
    // The sum is made in 64 bits so that it can't wrap where unsigned long has 32. For start
    // 0xFFBFFFF0 and length 0x500000 the last byte is 0x1000FFFEF, which the next line refuses;
    // wrapped to 0x000FFFEF it would pass.
    const unsigned long long last = static_cast<unsigned long long>(start) + length - 1;
    if (last > USER_LAST) return false;
    // Rounding the start down makes a range that begins in mid-page check its first page too. Five
    // bytes at ABSENT_PAGE - 4 have their last byte at ABSENT_PAGE, so the loop visits page 2,
    // which is present, and page 3, which isn't, and the range is refused.
    for (unsigned long long page = start & ~(PAGE - 1); page <= last; page += PAGE) {
        auto found = pages.find(static_cast<unsigned long>(page));
        // The writable flag of a page counts only when the caller asks for write access, so a
        // read-only page passes as a source of data or of a path.
        if (found == pages.end() || (writable && !found->second)) return false;
    }
    return true;
}

namespace kernel {
unsigned long thread_current_process_id() { return current_pid; }
}  // namespace kernel

namespace device {
// Recording the arguments lets a test prove both that a valid note arrives unchanged and that a
// refused one doesn't arrive at all.
void play_note(unsigned long frequency, unsigned long duration_ms) { notes.emplace_back(frequency, duration_ms); }
}  // namespace device

namespace {

using fs::END_OF_CHAIN;
using fs::ZarudInode;
using fs::ZarudSuperblock;

// The tables are this small so that a test can fill them. With the image below, inodes 0 and 6 to
// 15 and 13 of the 16 blocks start out free.
constexpr uint32_t INODES = 16;
constexpr uint32_t BLOCKS = 16;
constexpr uint16_t ROOT = 1;  // not 0, so that the root call cannot guess it
constexpr uint16_t DOCS = 2;
// The two blocks aren't neighbours, so reading past byte 4096 gives the right data only if the
// allocation chain is followed.
constexpr uint16_t BIG = 3;    // /docs/a.txt, 5000 bytes in blocks 3 and 5
constexpr uint16_t NOTES = 4;  // /notes.txt, "hello world" in block 1
constexpr uint16_t EMPTY = 5;  // /empty, no block
// One full block of 4096 bytes and 904 bytes of a second one.
constexpr uint32_t BIG_SIZE = 5000;
const char NOTES_TEXT[] = "hello world";

// Short names of type long, the type the call helpers return, to keep the case tables below
// readable.
constexpr long NO_ENTRY = abi::ERROR_NO_ENTRY;
constexpr long IO = abi::ERROR_IO;
constexpr long BAD_HANDLE = abi::ERROR_BAD_HANDLE;
constexpr long BAD_ADDRESS = abi::ERROR_BAD_ADDRESS;
constexpr long NO_DEVICE = abi::ERROR_NO_DEVICE;
constexpr long IS_DIRECTORY = abi::ERROR_IS_DIRECTORY;
constexpr long INVALID = abi::ERROR_INVALID_ARGUMENT;
constexpr long TOO_MANY = abi::ERROR_TOO_MANY_FILES;
constexpr long NO_SYSCALL = abi::ERROR_NO_SYSCALL;
constexpr long NO_SPACE = abi::ERROR_NO_SPACE;
constexpr long NOT_EMPTY = abi::ERROR_NOT_EMPTY;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> data(n);
    // The i >> 8 term stops the data from repeating every 256 bytes: with seed 3, byte 0 is 3 and
    // byte 256 is 4, so data read from a wrong offset or block shows. A byte depends on its index
    // and the seed but not on n, so pattern(10, 3) is also the start of pattern(5000, 3).
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(seed + i * 7 + (i >> 8));
    return data;
}

// Type 1 is a file and type 2 a directory. The defaults describe an entry without content: size 0
// and a chain that ends before its first block.
ZarudInode node(const char* name, uint16_t parent, uint8_t type, uint32_t size = 0, uint32_t first = END_OF_CHAIN) {
    ZarudInode r{};
    // The record starts zeroed and strncpy pads a shorter name with zeros, so nothing but the name
    // itself ends up in the name field.
    std::strncpy(r.name, name, 47);
    r.size = size;
    r.first_block = first;
    r.parent = parent;
    r.type = type;
    r.flags = fs::NODE_USED;
    return r;
}

kernel::Registers frame_for(unsigned long number, unsigned long ebx, unsigned long ecx, unsigned long edx) {
    kernel::Registers frame{};
    frame.eax = number;
    frame.ebx = ebx;
    frame.ecx = ecx;
    frame.edx = edx;
    // These registers carry no argument of a call. They get fixed non-zero values so that a
    // handler that clears or overwrites one is noticed by the comparison in run.
    frame.esi = 0x51;
    frame.edi = 0xD1;
    frame.cs = 0x1B;
    return frame;
}

// Runs `handler` on a frame for call `number`; its result, checking that no
// register but eax changed.
long run(void (*handler)(kernel::Registers*), unsigned long number, unsigned long ebx = 0, unsigned long ecx = 0,
         unsigned long edx = 0) {
    kernel::Registers frame = frame_for(number, ebx, ecx, edx);
    handler(&frame);
    kernel::Registers expected = frame_for(number, ebx, ecx, edx);
    // Copying the result into the expected frame takes eax out of the comparison, so the memcmp
    // covers the remaining registers and leaves the result to the caller.
    expected.eax = frame.eax;
    EXPECT_EQ(0, std::memcmp(&expected, &frame, sizeof frame)) << "call " << number << " changed a register";
    // The signed type lets an error code that the handler left in eax compare equal to constants
    // such as BAD_HANDLE.
    return static_cast<long>(frame.eax);
}

mem::Vmm vmm;

// Maps the four pages of user memory once for the whole program and resets
// their page-table state: 0 and 1 writable, 2 read-only, 3 absent.
void reset_user_memory() {
    // The mapping outlives the single test, and asking for the same fixed range again would fail
    // because it is already in use. The flag limits the request to the first test that gets here.
    static bool mapped = false;
    if (!mapped) {
        // The host maps all four pages readable and writable; read-only and absent exist only in
        // the page map. Tests can therefore place text in those pages directly, and a handler that
        // skipped its check would show up as a wrong result instead of a crash.
        void* area = mmap(reinterpret_cast<void*>(AREA), 4 * PAGE, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // Comparing with the wanted address catches a failed mmap as well as a kernel that ignores
        // the no-replace flag and picks another place.
        ASSERT_EQ(reinterpret_cast<void*>(AREA), area);
        mapped = true;
    }
    std::memset(reinterpret_cast<void*>(AREA), 0, 4 * PAGE);
    // Page 3 is absent simply because it is left out. The assignment replaces the whole map, so a
    // change made by an earlier test doesn't survive.
    pages = {{AREA, true}, {AREA + PAGE, true}, {READ_ONLY_PAGE, false}};
}

// Each test gets a newly built disk image, an empty descriptor table and process 1 as the caller.
// The helpers either make calls, as a program would, or reach straight into the bytes of the disk
// model, which shows what was written regardless of what the file system holds in memory.
class FileCalls : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
        reset_user_memory();
        current_pid = 1;
        notes.clear();
        kernel::syscalls::active_virtual_memory = &vmm;
        // An empty table is why the first descriptor opened in a test is 3.
        kernel::syscalls::reset_files();
        build_image();
        // Mounting comes last because it reads the image through the driver, so the image has to
        // be complete and the model attached by then.
        ASSERT_TRUE(mount());
    }

    void TearDown() override {
        // The file system is unmounted while the disk and the model behind it still exist; the
        // fixture's members are destroyed after TearDown.
        fs::zarud_mount(nullptr);
        kernel::syscalls::reset_files();
        kernel::syscalls::active_virtual_memory = nullptr;
        fake::reset_ports();
        fake::reset_cpu();
    }

    void build_image() {
        // The layout has to be known first: it gives the size of the disk model, and at, block,
        // put_inode and set_fat compute their positions from it.
        sb = fs::zarud_layout(INODES, BLOCKS, ROOT);
        ata.emplace(uint32_t(sb.total_sectors));
        ata->set_busy_polls(1);
        ata->attach();
        std::memcpy(at(0), &sb, sizeof sb);
        // The root names itself as its parent, yet it must not appear in its own listing, as the
        // directory test checks.
        put_inode(ROOT, node("/", ROOT, 2));
        put_inode(DOCS, node("docs", ROOT, 2));
        const std::vector<uint8_t> big = pattern(BIG_SIZE, 3);
        std::memcpy(block(3), big.data(), 4096);
        std::memcpy(block(5), big.data() + 4096, BIG_SIZE - 4096);
        // The chain of a.txt runs from block 3 to block 5 and ends there, matching the two copies
        // above.
        set_fat(3, 5);
        set_fat(5, END_OF_CHAIN);
        put_inode(BIG, node("a.txt", DOCS, 1, BIG_SIZE, 3));
        // The terminating NUL is left out of both the data and the size, which gives 11 bytes.
        std::memcpy(block(1), NOTES_TEXT, sizeof NOTES_TEXT - 1);
        set_fat(1, END_OF_CHAIN);
        put_inode(NOTES, node("notes.txt", ROOT, 1, sizeof NOTES_TEXT - 1, 1));
        put_inode(EMPTY, node("empty", ROOT, 1));
    }

    // Tests also call this in the middle to start over from the bytes on the disk, with a fresh
    // driver. What they find afterwards must have been written through. The descriptor table isn't
    // touched, so descriptors opened before stay taken.
    bool mount() {
        disk = device::AtaPioDisk();
        return disk.initialize() && fs::zarud_mount(&disk);
    }

    // The pointer leads into the model's own storage and is good only until build_image replaces
    // the model.
    uint8_t* at(uint32_t sector) { return &ata->disk()[size_t(sector) * 512]; }
    uint8_t* block(uint32_t b) { return at(fs::zarud_block_sector(sb, b)); }
    void put_inode(uint32_t i, const ZarudInode& r) {
        std::memcpy(at(fs::zarud_inode_sector(sb, i)) + fs::zarud_inode_offset(i), &r, 64);
    }
    void set_fat(uint32_t b, uint32_t v) {
        std::memcpy(at(fs::zarud_fat_sector(sb, b)) + fs::zarud_fat_offset(b), &v, 4);
    }

    // A NUL-terminated string at `address` in user memory.
    static unsigned long text(unsigned long address, const std::string& s) {
        // The copy includes the NUL and goes around the page map, so it also works for the
        // read-only and the absent page. The caller has to leave room for it.
        std::memcpy(reinterpret_cast<void*>(address), s.c_str(), s.size() + 1);
        return address;
    }
    // Each path goes to the same address and overwrites the one before. Tests therefore keep their
    // data in page 1 and put read buffers well past the path when they still need it.
    static unsigned long path(const std::string& s) { return text(AREA, s); }

    static long fs_call(unsigned long number, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0) {
        // Going through run means that each of these calls is also checked for registers it must
        // leave alone.
        return run(kernel::syscalls::handle_filesystem, number, a, b, c);
    }
    static long open(const std::string& p, unsigned long flags = 0) {
        return fs_call(abi::SYSCALL_FILE_OPEN, path(p), flags);
    }
    static long close(unsigned long descriptor) { return fs_call(abi::SYSCALL_FILE_CLOSE, descriptor); }
    static long child(unsigned long dir, unsigned long n, unsigned long record) {
        return fs_call(abi::SYSCALL_DIRECTORY_CHILD, dir, n, record);
    }
    static long write(const std::string& p, unsigned long data, unsigned long length) {
        return fs_call(abi::SYSCALL_FILE_WRITE, path(p), data, length);
    }
    static long create(const std::string& p) { return fs_call(abi::SYSCALL_FILE_CREATE, path(p)); }
    static long mkdir(const std::string& p) { return fs_call(abi::SYSCALL_DIRECTORY_CREATE, path(p)); }
    static long remove(const std::string& p) { return fs_call(abi::SYSCALL_FILE_DELETE, path(p)); }
    // The new path lies 256 bytes after the old one.
    static long rename(const std::string& from, const std::string& to) {
        // The longest path used here takes 128 characters and a NUL, 129 bytes, so 256 bytes keep
        // the two apart. The arguments may be evaluated in either order, which is harmless because
        // they write to separate places.
        return fs_call(abi::SYSCALL_FILE_RENAME, path(from), text(AREA + 256, to));
    }
    // Allocation-table entry of block `b` on the disk.
    uint32_t fat_on_disk(uint32_t b) {
        uint32_t value = 0;
        std::memcpy(&value, at(fs::zarud_fat_sector(sb, b)) + fs::zarud_fat_offset(b), 4);
        return value;
    }
    static long read(unsigned long descriptor, unsigned long buffer, unsigned long length) {
        // Reading enters through read_file directly instead of a register frame, so the register
        // check in run doesn't apply to it.
        return kernel::syscalls::read_file(descriptor, buffer, length);
    }
    static const uint8_t* user(unsigned long address) { return reinterpret_cast<const uint8_t*>(address); }

    // The whole content of `p`, read through a descriptor 512 bytes at a time.
    std::vector<uint8_t> content(const std::string& p) {
        std::vector<uint8_t> data;
        const long fd = open(p);
        EXPECT_GE(fd, 3) << p;
        // The expectation above doesn't stop the function, and an ASSERT can't be used in one that
        // returns a value, so a failed open has to leave here by hand.
        if (fd < 3) return data;
        const unsigned long buffer = AREA + 2048;  // past any path, before any data
        // The loop ends at 0, the end of the file, and also at a negative error. A failed read
        // thus gives short content, which the caller's comparison reports.
        for (long n; (n = read(fd, buffer, 512)) > 0;) data.insert(data.end(), user(buffer), user(buffer) + n);
        EXPECT_EQ(close(fd), 0);
        return data;
    }

    ZarudSuperblock sb;
    // Optional because the model's size is known only once build_image has the layout.
    std::optional<fake::FakeAta> ata;
    device::AtaPioDisk disk;
};

// ---------------------------------------------------------------- open, read, close

TEST_F(FileCalls, ReadsAFileSequentiallyThroughADescriptor) {
    const long fd = open("/docs/a.txt");
    ASSERT_EQ(fd, 3);
    const std::vector<uint8_t> big = pattern(BIG_SIZE, 3);
    const unsigned long buffer = AREA + 64;  // 4096 bytes over both writable pages
    ASSERT_EQ(read(fd, buffer, 100), 100);
    EXPECT_EQ(0, std::memcmp(user(buffer), big.data(), 100));
    // This read covers bytes 100 to 4195 of the file: 3996 bytes from block 3 and 100 from block
    // 5.
    ASSERT_EQ(read(fd, buffer, 4096), 4096);  // crosses into the second block
    EXPECT_EQ(0, std::memcmp(user(buffer), big.data() + 100, 4096));
    // The request is larger than what is left, so the call returns the 804 remaining bytes instead
    // of failing.
    ASSERT_EQ(read(fd, buffer, 4096), long(BIG_SIZE - 4196));
    EXPECT_EQ(0, std::memcmp(user(buffer), big.data() + 4196, BIG_SIZE - 4196));
    EXPECT_EQ(read(fd, buffer, 4096), 0) << "end of file";
    EXPECT_EQ(read(fd, buffer, 0), 0);
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(close(fd), BAD_HANDLE) << "closed twice";
    EXPECT_EQ(read(fd, buffer, 10), BAD_HANDLE) << "read after close";

    EXPECT_EQ(content("notes.txt"), std::vector<uint8_t>(NOTES_TEXT, NOTES_TEXT + 11)) << "path without a /";
    EXPECT_TRUE(content("/empty").empty());
    // Doubled slashes, a dot and a step back through the parent must all lead to the same file.
    EXPECT_EQ(content("//docs/../docs/./a.txt"), big);
}

TEST_F(FileCalls, OpenRefusals) {
    struct Case {
        const char* what;
        std::string path;                      // put into user memory ...
        std::optional<unsigned long> address;  // ... unless the case has an address of its own
        unsigned long flags;
        long result;
    };
    // The three characters sit in the readable page, so the path fails only when the search for
    // its end crosses into page 3.
    text(ABSENT_PAGE - 3, "/no");  // its NUL lies in the absent page
    const std::vector<Case> cases = {
        {"flags 1 before the path is looked at", "", ABSENT_PAGE, 1, INVALID},
        {"flags 0x80000000", "/notes.txt", {}, 0x80000000, INVALID},
        {"path in absent memory", "", ABSENT_PAGE, 0, BAD_ADDRESS},
        {"path below user space", "", reinterpret_cast<unsigned long>("/notes.txt"), 0, BAD_ADDRESS},
        {"null path", "", 0ul, 0, BAD_ADDRESS},
        {"empty path", "", {}, 0, BAD_ADDRESS},
        {"path of 128 characters", "/" + std::string(127, 'x'), {}, 0, BAD_ADDRESS},
        {"path running into absent memory", "", ABSENT_PAGE - 3, 0, BAD_ADDRESS},
        {"missing file", "/nothing", {}, 0, NO_ENTRY},
        {"missing directory", "/nope/a.txt", {}, 0, NO_ENTRY},
        {"a file as a directory", "/notes.txt/x", {}, 0, NO_ENTRY},
        {"directory", "/docs", {}, 0, IS_DIRECTORY},
        {"root", "/", {}, 0, IS_DIRECTORY},
    };
    for (const Case& c : cases) {
        // The optional tells a null path, which holds address 0, from a case without an address.
        // Only the latter writes its text to AREA.
        const unsigned long address = c.address ? *c.address : path(c.path);
        EXPECT_EQ(fs_call(abi::SYSCALL_FILE_OPEN, address, c.flags), c.result) << c.what;
    }
    // A path read from a read-only page is fine; 127 characters are looked up.
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_OPEN, text(READ_ONLY_PAGE, "/docs/a.txt"), 0), 3);
    // With the slash this makes 127 characters, the longest path accepted; it fails in the lookup.
    // The case with one character more fails as a bad address.
    EXPECT_EQ(open("/" + std::string(126, 'x')), NO_ENTRY);

    fs::zarud_mount(nullptr);
    EXPECT_EQ(open("/notes.txt", 1), NO_DEVICE) << "not mounted comes first";
    EXPECT_EQ(open("/notes.txt"), NO_DEVICE);
    // Descriptor 3 is the one opened from the read-only page above.
    EXPECT_EQ(close(3), 0) << "closing works without a file system";
}

TEST_F(FileCalls, EightOpenFilesThenTooManyAndLowestReusedFirst) {
    // Opening the same file repeatedly gives a separate descriptor each time; 3 to 10 are the
    // eight places of the table.
    for (long expected = 3; expected <= 10; ++expected) EXPECT_EQ(open("/notes.txt"), expected);
    EXPECT_EQ(open("/notes.txt"), TOO_MANY);
    EXPECT_EQ(open("/docs"), IS_DIRECTORY) << "lookup errors come before the table";
    EXPECT_EQ(close(7), 0);
    EXPECT_EQ(close(4), 0);
    EXPECT_EQ(open("/empty"), 4);
    EXPECT_EQ(open("/docs/a.txt"), 7);
    EXPECT_EQ(open("/notes.txt"), TOO_MANY);
    // Each descriptor keeps its own file and position.
    ASSERT_EQ(read(3, AREA, 5), 5);
    // Descriptor 5 refers to the same file as descriptor 3, which now stands at byte 5, and still
    // reads from the beginning.
    ASSERT_EQ(read(5, AREA + 5, 11), 11);
    EXPECT_EQ(0, std::memcmp(user(AREA), "hellohello world", 16));
    EXPECT_EQ(read(4, AREA, 10), 0) << "the empty file";
    EXPECT_EQ(read(7, AREA, 10), 10);
    EXPECT_EQ(0, std::memcmp(user(AREA), pattern(10, 3).data(), 10));
}

TEST_F(FileCalls, DescriptorsBelongToTheirOpener) {
    current_pid = 7;
    ASSERT_EQ(open("/notes.txt"), 3);
    ASSERT_EQ(open("/docs/a.txt"), 4);
    current_pid = 9;
    ASSERT_EQ(open("/notes.txt"), 5);
    // Process 9 is the interesting case: it has a file of its own open and still may not use the
    // descriptors of process 7.
    for (unsigned long other : {1ul, 8ul, 9ul, 0ul}) {
        current_pid = other;
        EXPECT_EQ(read(3, AREA, 4), BAD_HANDLE) << "process " << other;
        EXPECT_EQ(close(4), BAD_HANDLE) << "process " << other;
    }
    current_pid = 7;
    // Reading from byte 0 shows that the refused attempts of the other processes neither moved the
    // position nor closed the file.
    EXPECT_EQ(read(3, AREA, 5), 5) << "the owner still reads, from the start";
    EXPECT_EQ(0, std::memcmp(user(AREA), "hello", 5));

    kernel::syscall_close_process_files(7);
    EXPECT_EQ(read(3, AREA, 1), BAD_HANDLE);
    EXPECT_EQ(close(4), BAD_HANDLE);
    current_pid = 9;
    EXPECT_EQ(read(5, AREA, 5), 5) << "another process's file stays open";
    // Process 9 takes over number 3, which shows that a descriptor number passes to a new owner
    // once the old one's files are closed.
    EXPECT_EQ(open("/empty"), 3) << "the ended process's entries are free";

    kernel::syscalls::reset_files();
    EXPECT_EQ(read(5, AREA, 1), BAD_HANDLE);
    // All eight places can be filled again, so the reset released the entries whichever process
    // had opened them.
    for (long expected = 3; expected <= 10; ++expected) EXPECT_EQ(open("/empty"), expected);
}

TEST_F(FileCalls, ReadRefusals) {
    ASSERT_EQ(open("/docs/a.txt"), 3);
    struct Case {
        const char* what;
        unsigned long descriptor, buffer, length;
        long result;
    };
    // The length limit is 4096 bytes, and 4097 is the first value refused. The last case shows
    // that zero bytes succeed even with a buffer in an absent page.
    const std::vector<Case> cases = {
        {"descriptor 2", 2, AREA, 10, BAD_HANDLE},
        {"descriptor 11", 11, AREA, 10, BAD_HANDLE},
        {"descriptor 0xFFFFFFFF", 0xFFFFFFFF, AREA, 10, BAD_HANDLE},
        {"descriptor not open", 4, AREA, 10, BAD_HANDLE},
        {"5000 bytes", 3, AREA, 5000, INVALID},
        {"4097 bytes", 3, AREA, 4097, INVALID},
        {"read-only buffer", 3, READ_ONLY_PAGE, 10, BAD_ADDRESS},
        {"buffer running into a read-only page", 3, READ_ONLY_PAGE - 4, 10, BAD_ADDRESS},
        {"absent buffer", 3, ABSENT_PAGE, 1, BAD_ADDRESS},
        {"buffer below user space", 3, 0x1000, 1, BAD_ADDRESS},
        {"null buffer", 3, 0, 1, BAD_ADDRESS},
        {"nothing into absent memory", 3, ABSENT_PAGE, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.descriptor, c.buffer, c.length), c.result) << c.what;
    EXPECT_EQ(read(3, AREA, 10), 10) << "refused reads do not move the position";
    EXPECT_EQ(0, std::memcmp(user(AREA), pattern(10, 3).data(), 10));

    // Just the next disk read fails. The repeated call succeeds and returns bytes 10 to 19, so the
    // error left the position where it was.
    ata->fail_read(1);
    EXPECT_EQ(read(3, AREA, 10), IO) << "the disk read fails";
    EXPECT_EQ(read(3, AREA, 10), 10) << "the failed read did not move the position";
    EXPECT_EQ(0, std::memcmp(user(AREA), pattern(20, 3).data() + 10, 10));

    // A file shortened while open: its position lies beyond the new end.
    const unsigned long data = text(AREA + PAGE, "short");
    ASSERT_EQ(write("/docs/a.txt", data, 5), 5);
    // Descriptor 3 stands at byte 20 while the file now has 5 bytes. That is reported as an error
    // and not as the end of the file.
    EXPECT_EQ(read(3, AREA, 10), IO);
    ASSERT_EQ(open("/docs/a.txt"), 4) << "opening does not lock the file";
    EXPECT_EQ(read(4, AREA, 100), 5);
    EXPECT_EQ(0, std::memcmp(user(AREA), "short", 5));
}

// ---------------------------------------------------------------- listing and root

TEST_F(FileCalls, ListsDirectoriesInInodeOrder) {
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_ROOT_INODE), ROOT);
    struct Child {
        uint32_t inode, type, size;
        const char* name;
    };
    // The index counts the children of one directory, not inodes: children 0, 1 and 2 are inodes
    // 2, 4 and 5. Inode 3 is skipped because its parent is /docs.
    const std::vector<Child> root = {{DOCS, 2, 0, "docs"}, {NOTES, 1, 11, "notes.txt"}, {EMPTY, 1, 0, "empty"}};
    // Twenty of the record's 60 bytes lie in page 0 and forty in page 1.
    const unsigned long record = AREA + PAGE - 20;  // spans both writable pages
    for (uint32_t n = 0; n < root.size(); ++n) {
        // The filler makes sure that the zeros found after the name were written by the call and
        // weren't there before.
        std::memset(reinterpret_cast<void*>(record), 0xAB, 60);
        ASSERT_EQ(child(ROOT, n, record), 1) << n;
        abi::DirectoryEntry got;
        std::memcpy(&got, user(record), sizeof got);
        EXPECT_EQ(got.inode, root[n].inode);
        EXPECT_EQ(got.type, root[n].type);
        EXPECT_EQ(got.size, root[n].size);
        char name[48] = {};
        std::strcpy(name, root[n].name);
        EXPECT_EQ(0, std::memcmp(got.name, name, 48)) << "name NUL-terminated and zero padded";
    }
    std::memset(reinterpret_cast<void*>(record), 0xAB, 60);
    // Each case below compares against this copy, so neither a refusal nor an index past the end
    // may write even a part of a record.
    const std::vector<uint8_t> untouched(user(record), user(record) + 60);
    struct Case {
        const char* what;
        unsigned long dir, n, record;
        long result;
    };
    // An unusable directory number gives 0, like an empty directory, as long as it fits in 16
    // bits. 0x10000 + DOCS must be refused, since cut to 16 bits it would list /docs. The record
    // at READ_ONLY_PAGE - 59 has just its last byte in the read-only page.
    const std::vector<Case> cases = {
        {"past the last child", ROOT, 3, record, 0},
        {"index 0xFFFFFFFF", ROOT, 0xFFFFFFFF, record, 0},
        {"a file's inode", NOTES, 0, record, 0},
        {"a free inode", 0, 0, record, 0},
        {"an inode beyond the table", 200, 0, record, 0},
        {"dir 0x10000", 0x10000, 0, record, INVALID},
        {"dir 0x10000 with a bad record", 0x10000 + DOCS, 0, ABSENT_PAGE, INVALID},
        {"read-only record", ROOT, 0, READ_ONLY_PAGE, BAD_ADDRESS},
        {"record running into a read-only page", ROOT, 0, READ_ONLY_PAGE - 59, BAD_ADDRESS},
        {"record in absent memory", ROOT, 0, ABSENT_PAGE, BAD_ADDRESS},
        {"null record", ROOT, 0, 0, BAD_ADDRESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(child(c.dir, c.n, c.record), c.result) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(user(record), user(record) + 60), untouched) << c.what;
    }
    ASSERT_EQ(child(DOCS, 0, record), 1);
    abi::DirectoryEntry got;
    std::memcpy(&got, user(record), sizeof got);
    EXPECT_EQ(got.inode, BIG);
    EXPECT_EQ(got.size, BIG_SIZE);
    EXPECT_STREQ(got.name, "a.txt");
    EXPECT_EQ(child(DOCS, 1, record), 0);

    fs::zarud_mount(nullptr);
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_ROOT_INODE), NO_DEVICE);
    EXPECT_EQ(child(ROOT, 0, record), NO_DEVICE);
    EXPECT_EQ(child(0x10000, 0, ABSENT_PAGE), NO_DEVICE) << "not mounted comes first";
}

// ---------------------------------------------------------------- write and create

TEST_F(FileCalls, WriteReplacesTheWholeFileOnDisk) {
    const unsigned long data = AREA + PAGE;  // 8192 bytes over the writable and the read-only page
    const std::vector<uint8_t> full = pattern(8192, 41);
    // The second half lands in the page marked read-only. Writing a file only reads its source, so
    // the call has to accept it.
    std::memcpy(reinterpret_cast<void*>(data), full.data(), full.size());
    EXPECT_EQ(write("/notes.txt", data, 8192), 8192) << "readable data is enough";
    EXPECT_EQ(content("/notes.txt"), full);
    // One byte more than a block, from an unaligned address, so the file needs a second block that
    // holds a single byte.
    EXPECT_EQ(write("/empty", data + 10, 4097), 4097);
    EXPECT_EQ(write("/docs/a.txt", data, 0), 0);
    EXPECT_EQ(write("/docs/a.txt", ABSENT_PAGE, 0), 0) << "no data needed for 0 bytes";

    // Written through: a fresh mount of the disk sees the new contents.
    ASSERT_TRUE(mount());
    EXPECT_EQ(content("/notes.txt"), full);
    EXPECT_EQ(content("/empty"), std::vector<uint8_t>(full.begin() + 10, full.begin() + 10 + 4097));
    EXPECT_TRUE(content("/docs/a.txt").empty()) << "0 bytes empties the file";
    const unsigned long record = AREA;
    ASSERT_EQ(child(DOCS, 0, record), 1);
    EXPECT_EQ(reinterpret_cast<const abi::DirectoryEntry*>(record)->size, 0u);
}

TEST_F(FileCalls, WriteRefusals) {
    const unsigned long data = text(AREA + PAGE, "new content");
    struct Case {
        const char* what;
        const char* path;
        unsigned long data, length;
        long result;
    };
    // Sizes up to 8192 bytes are accepted, so 8193 is the first one refused. Writing doesn't
    // create a file: a missing name is an error here.
    const std::vector<Case> cases = {
        {"8193 bytes", "/notes.txt", data, 8193, INVALID},
        {"0xFFFFFFFF bytes", "/notes.txt", data, 0xFFFFFFFF, INVALID},
        {"data running into absent memory", "/notes.txt", ABSENT_PAGE - 4, 5, BAD_ADDRESS},
        {"data below user space", "/notes.txt", 0x2000, 5, BAD_ADDRESS},
        {"empty path", "", data, 5, BAD_ADDRESS},
        {"missing file", "/new.txt", data, 5, NO_ENTRY},
        {"missing parent", "/no/new.txt", data, 5, NO_ENTRY},
        {"directory", "/docs", data, 5, IS_DIRECTORY},
    };
    for (const Case& c : cases) EXPECT_EQ(write(c.path, c.data, c.length), c.result) << c.what;
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_WRITE, ABSENT_PAGE, data, 5), BAD_ADDRESS) << "path in absent memory";
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_WRITE, ABSENT_PAGE, data, 8193), INVALID) << "length before path";
    EXPECT_EQ(content("/notes.txt"), std::vector<uint8_t>(NOTES_TEXT, NOTES_TEXT + 11)) << "nothing changed";

    // After a failed write the old content must still be readable in full, not a mixture of old
    // and new.
    ata->fail_write(1);
    EXPECT_EQ(write("/notes.txt", data, 11), IO) << "the disk write fails";
    EXPECT_EQ(content("/notes.txt"), std::vector<uint8_t>(NOTES_TEXT, NOTES_TEXT + 11));

    fs::zarud_mount(nullptr);
    EXPECT_EQ(write("/notes.txt", data, 8193), NO_DEVICE) << "not mounted comes first";
}

TEST_F(FileCalls, CreatesEmptyFilesAndDirectories) {
    // The result is the new entry's inode, and 0 is a valid one: the image leaves record 0 free.
    // The next free records are 6 and 7, since 1 to 5 are in use.
    EXPECT_EQ(mkdir("/home"), 0) << "the lowest free inode";
    EXPECT_EQ(create("/home/a.txt"), 6);
    EXPECT_EQ(mkdir("/home/sub/"), NO_ENTRY) << "a trailing / leaves an empty name";
    EXPECT_EQ(create("top.txt"), 7) << "a path without / lands in the root";
    // This descriptor stays open to the end of the test, which is why a later open gets 4.
    EXPECT_EQ(open("/home/a.txt"), 3);
    EXPECT_EQ(read(3, AREA + PAGE, 10), 0) << "a new file is empty";
    EXPECT_EQ(open("/home"), IS_DIRECTORY);
    const unsigned long data = text(AREA + PAGE, "abc");
    EXPECT_EQ(write("/home/a.txt", data, 3), 3);
    EXPECT_EQ(content("/home/a.txt"), std::vector<uint8_t>({'a', 'b', 'c'}));

    struct Case {
        const char* what;
        unsigned long number;
        std::string path;
        long result;
    };
    // A path that resolves to something existing is an invalid argument, and /docs/.. resolves to
    // the root. A missing parent or a name that can't be used counts as no entry.
    const std::vector<Case> cases = {
        {"existing file", abi::SYSCALL_FILE_CREATE, "/notes.txt", INVALID},
        {"existing directory as a file", abi::SYSCALL_FILE_CREATE, "/docs", INVALID},
        {"existing file as a directory", abi::SYSCALL_DIRECTORY_CREATE, "/home/a.txt", INVALID},
        {"existing root", abi::SYSCALL_DIRECTORY_CREATE, "/", INVALID},
        {"missing parent", abi::SYSCALL_FILE_CREATE, "/nope/a.txt", NO_ENTRY},
        {"parent is a file", abi::SYSCALL_DIRECTORY_CREATE, "/notes.txt/d", NO_ENTRY},
        {"name of 48 characters", abi::SYSCALL_FILE_CREATE, "/" + std::string(48, 'n'), NO_ENTRY},
        {"existing path through ..", abi::SYSCALL_DIRECTORY_CREATE, "/docs/..", INVALID},
        {"name ..", abi::SYSCALL_DIRECTORY_CREATE, "/nope/..", NO_ENTRY},
        {"empty path", abi::SYSCALL_FILE_CREATE, "", BAD_ADDRESS},
        {"path of 128 characters", abi::SYSCALL_FILE_CREATE, "/" + std::string(127, 'p'), BAD_ADDRESS},
    };
    for (const Case& c : cases) EXPECT_EQ(fs_call(c.number, path(c.path)), c.result) << c.what;
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_CREATE, ABSENT_PAGE), BAD_ADDRESS);
    EXPECT_EQ(fs_call(abi::SYSCALL_DIRECTORY_CREATE, ABSENT_PAGE), BAD_ADDRESS);

    // The last free records, then a full table.
    for (long expected = 8; expected < long(INODES); ++expected) {
        EXPECT_EQ(create("/f" + std::to_string(expected)), expected);
    }
    // Empty files take no block, so it is the inode table that is full here and not the data area.
    EXPECT_EQ(create("/one.more"), NO_SPACE) << "no free inode";
    EXPECT_EQ(mkdir("/one.more"), NO_SPACE);

    // Written through to the disk.
    ASSERT_TRUE(mount());
    EXPECT_EQ(open("/home/a.txt"), 4);
    const unsigned long record = AREA;
    // Directory 0 is /home, the entry created first in this test.
    ASSERT_EQ(child(0, 0, record), 1) << "/home lists its file";
    EXPECT_STREQ(reinterpret_cast<const abi::DirectoryEntry*>(record)->name, "a.txt");

    fs::zarud_mount(nullptr);
    EXPECT_EQ(create("/x"), NO_DEVICE);
    EXPECT_EQ(mkdir("/x"), NO_DEVICE);
    EXPECT_EQ(create(""), NO_DEVICE) << "not mounted comes first";
}

TEST_F(FileCalls, CreateReportsADiskFailureAsAnIoError) {
    ata->fail_write(1);
    EXPECT_EQ(create("/new.txt"), IO);
    ata->fail_read(1);
    EXPECT_EQ(mkdir("/newdir"), IO);
    EXPECT_EQ(open("/new.txt"), NO_ENTRY) << "nothing was created";
    // The result 0 shows that the two failed attempts didn't keep the lowest free record for
    // themselves.
    EXPECT_EQ(create("/new.txt"), 0);
}

TEST_F(FileCalls, AFullDiskIsNoSpaceAndLeavesTheFileAlone) {
    const unsigned long data = AREA + PAGE;
    const std::vector<uint8_t> full = pattern(8192, 43);
    std::memcpy(reinterpret_cast<void*>(data), full.data(), full.size());
    // 16 blocks, 3 in use: six files of two blocks leave one free.
    for (int i = 0; i < 6; ++i) {
        // These files use 12 of the 13 free blocks.
        const std::string name = "/fill" + std::to_string(i);
        ASSERT_GE(create(name), 0);
        ASSERT_EQ(write(name, data, 8192), 8192) << name;
    }
    const std::vector<uint8_t> notes(NOTES_TEXT, NOTES_TEXT + 11);
    // The free block and the one the file already holds would make two, yet the call is refused:
    // blocks of the old content don't count as available. That is also why the old content can
    // survive the failure.
    EXPECT_EQ(write("/notes.txt", data, 8192), NO_SPACE) << "two blocks needed, one free";
    EXPECT_EQ(content("/notes.txt"), notes) << "the old content stays";
    EXPECT_EQ(write("/empty", data, 4097), NO_SPACE);
    EXPECT_EQ(write("/empty", data, 4096), 4096) << "the last free block";
    // The file holds two blocks of its own, but replacing its content needs a free one first.
    EXPECT_EQ(write("/docs/a.txt", data, 1), NO_SPACE) << "no free block at all";
    EXPECT_EQ(write("/docs/a.txt", data, 0), 0) << "emptying needs no block";
    // Emptying a.txt released blocks 3 and 5, exactly the two blocks needed here.
    EXPECT_EQ(write("/notes.txt", data, 8192), 8192) << "the blocks freed by emptying a.txt";
    ASSERT_TRUE(mount());
    EXPECT_EQ(content("/notes.txt"), full);
}

TEST_F(FileCalls, ADamagedDiskMountsReadOnlyAndRefusesChangesAsIo) {
    // /empty claims block 1, which /notes.txt's chain holds: a shared block.
    put_inode(EMPTY, node("empty", ROOT, 1, 11, 1));
    ASSERT_TRUE(mount());
    // The mount itself succeeds in spite of the damage, so the files stay readable while each
    // change below is refused.
    ASSERT_TRUE(fs::zarud_is_read_only());
    // A full copy of the disk, so that a stray write anywhere is found and not just one to the
    // files named here.
    const std::vector<uint8_t> before = ata->disk();
    const unsigned long data = text(AREA + PAGE, "new content");
    EXPECT_EQ(write("/notes.txt", data, 11), IO);
    EXPECT_EQ(create("/new.txt"), IO);
    EXPECT_EQ(mkdir("/newdir"), IO);
    EXPECT_TRUE(ata->disk() == before) << "nothing written";
    EXPECT_EQ(content("/notes.txt"), std::vector<uint8_t>(NOTES_TEXT, NOTES_TEXT + 11)) << "still readable";
}

// ---------------------------------------------------------------- delete, rename

TEST_F(FileCalls, DeletesFilesAndEmptyDirectoriesAndFreesTheirBlocks) {
    EXPECT_EQ(remove("/notes.txt"), 0);
    EXPECT_EQ(open("/notes.txt"), NO_ENTRY);
    // An entry of 0 in the allocation table marks a free block. Reading it from the disk bytes
    // shows that the release was written and not just noted in memory.
    EXPECT_EQ(fat_on_disk(1), 0u) << "its block is free on the disk";
    EXPECT_EQ(remove("/docs"), NOT_EMPTY) << "a.txt is still inside";
    EXPECT_EQ(open("/docs/a.txt"), 3) << "the refused deletion left the directory whole";
    EXPECT_EQ(close(3), 0);
    EXPECT_EQ(remove("/docs/./a.txt"), 0);
    EXPECT_EQ(fat_on_disk(3), 0u);
    EXPECT_EQ(fat_on_disk(5), 0u);
    // Deleting accepts a trailing slash, unlike creating, where it leaves an empty name.
    EXPECT_EQ(remove("/docs/"), 0) << "now empty";
    EXPECT_EQ(remove("empty"), 0) << "a path without /";

    struct Case {
        const char* what;
        std::string path;
        long result;
    };
    const std::vector<Case> cases = {
        {"the root", "/", INVALID},
        {"the root through ..", "/docs/..", NO_ENTRY},  // /docs is gone: no path through it
        {"the root, doubled", "//", INVALID},
        {"deleted before", "/notes.txt", NO_ENTRY},
        {"missing parent", "/nope/x", NO_ENTRY},
        {"under a file", "/notes.txt/x", NO_ENTRY},
        {"empty path", "", BAD_ADDRESS},
        {"path of 128 characters", "/" + std::string(127, 'p'), BAD_ADDRESS},
    };
    for (const Case& c : cases) EXPECT_EQ(remove(c.path), c.result) << c.what;
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_DELETE, ABSENT_PAGE), BAD_ADDRESS);
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_DELETE, 0), BAD_ADDRESS);

    // Written through: after a new mount only the root is left.
    ASSERT_TRUE(mount());
    // The record is placed 1024 bytes into the page, clear of the area used for paths.
    EXPECT_EQ(child(ROOT, 0, AREA + 1024), 0) << "the root is empty";
    EXPECT_EQ(create("/again"), 0) << "records are free for new entries";
    fs::zarud_mount(nullptr);
    EXPECT_EQ(remove("/again"), NO_DEVICE);
}

TEST_F(FileCalls, ADescriptorOfADeletedFileFailsFromThenOnEvenWhenItsRecordIsReused) {
    // With record 0 taken, the lowest free record after the deletion is the deleted file's own, so
    // the create below is bound to reuse it.
    ASSERT_EQ(mkdir("/home"), 0) << "takes the free record below the others";
    const long fd = open("/notes.txt");
    ASSERT_EQ(fd, 3);
    const unsigned long buffer = AREA + 1024;
    ASSERT_EQ(read(fd, buffer, 5), 5);
    ASSERT_EQ(remove("/notes.txt"), 0);
    EXPECT_EQ(read(fd, buffer, 5), NO_ENTRY);
    ASSERT_EQ(create("/new.txt"), long(NOTES)) << "the deleted file's record";
    const unsigned long data = text(AREA + PAGE, "another file's bytes");
    ASSERT_EQ(write("/new.txt", data, 20), 20);
    std::memset(reinterpret_cast<void*>(buffer), 0x5A, 16);
    // The position is 5 and the new file has 20 bytes, so a descriptor that knew its file by the
    // inode number alone would return 15 bytes of the wrong file.
    EXPECT_EQ(read(fd, buffer, 16), NO_ENTRY) << "not the new file in the old record";
    EXPECT_EQ(user(buffer)[0], 0x5A) << "nothing copied";
    EXPECT_EQ(close(fd), 0) << "the descriptor still closes";
    EXPECT_EQ(close(fd), BAD_HANDLE);
    EXPECT_EQ(open("/new.txt"), 3);
    EXPECT_EQ(read(3, buffer, 32), 20);
}

TEST_F(FileCalls, ADescriptorKeepsReadingItsFileAfterARename) {
    const std::vector<uint8_t> big = pattern(BIG_SIZE, 3);
    const long fd = open("/docs/a.txt");
    ASSERT_EQ(fd, 3);
    const unsigned long buffer = AREA + 1024;
    ASSERT_EQ(read(fd, buffer, 100), 100);
    // The name and the directory both change, so the descriptor can't depend on the path it was
    // opened with.
    ASSERT_EQ(rename("/docs/a.txt", "/b.txt"), 0);
    ASSERT_EQ(read(fd, buffer, 100), 100);
    EXPECT_EQ(0, std::memcmp(user(buffer), big.data() + 100, 100)) << "from where it was";
}

TEST_F(FileCalls, RenamesAndMovesEntriesWithTheirContent) {
    const std::vector<uint8_t> big = pattern(BIG_SIZE, 3);
    const std::vector<uint8_t> notes(NOTES_TEXT, NOTES_TEXT + 11);
    EXPECT_EQ(rename("/notes.txt", "/docs/n.txt"), 0);
    EXPECT_EQ(open("/notes.txt"), NO_ENTRY);
    EXPECT_EQ(content("/docs/n.txt"), notes);
    EXPECT_EQ(rename("/docs", "/d2"), 0) << "a directory with its entries";
    EXPECT_EQ(content("/d2/a.txt"), big);
    EXPECT_EQ(content("/d2/n.txt"), notes);
    EXPECT_EQ(rename("/d2/n.txt", "notes.txt"), 0) << "back into the root";
    // Clearing the log first limits the check to this one rename: giving an entry the path it
    // already has must succeed without touching the disk.
    ata->clear_write_log();
    EXPECT_EQ(rename("/empty", "//empty"), 0) << "its own path";
    EXPECT_TRUE(ata->write_log().empty()) << "changes nothing";

    struct Case {
        const char* what;
        std::string from, to;
        long result;
    };
    // A bad new name is an invalid argument here, whereas creating reports it as no entry. A
    // missing source or a missing target directory is no entry in both kinds of call, and an
    // existing target is refused, not replaced.
    const std::vector<Case> cases = {
        {"missing source", "/nope", "/x", NO_ENTRY},
        {"missing target parent", "/empty", "/nope/x", NO_ENTRY},
        {"target under a file", "/empty", "/notes.txt/x", NO_ENTRY},
        {"the root", "/", "/x", INVALID},
        {"into itself", "/d2", "/d2/sub", INVALID},
        {"taken name", "/empty", "/notes.txt", INVALID},
        {"taken by a directory", "/notes.txt", "/d2", INVALID},
        {"new name of 48 characters", "/empty", "/" + std::string(48, 'n'), INVALID},
        {"new name ..", "/empty", "/d2/..", INVALID},
        {"empty source", "", "/x", BAD_ADDRESS},
        {"empty target", "/empty", "", BAD_ADDRESS},
        {"target of 128 characters", "/empty", "/" + std::string(127, 't'), BAD_ADDRESS},
    };
    for (const Case& c : cases) {
        ata->clear_write_log();
        EXPECT_EQ(rename(c.from, c.to), c.result) << c.what;
        EXPECT_TRUE(ata->write_log().empty()) << c.what << ": nothing written";
    }
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_RENAME, ABSENT_PAGE, text(AREA + 256, "/x")), BAD_ADDRESS);
    EXPECT_EQ(fs_call(abi::SYSCALL_FILE_RENAME, path("/empty"), ABSENT_PAGE), BAD_ADDRESS);
    ASSERT_EQ(mkdir("/d2/sub"), 0);
    // The target directory lies one level below the moved one, so comparing the two directly isn't
    // enough: the parents of the target have to be followed upwards.
    EXPECT_EQ(rename("/d2", "/d2/sub/d2"), INVALID) << "below itself";

    // Written through to the disk.
    ASSERT_TRUE(mount());
    EXPECT_EQ(content("/d2/a.txt"), big);
    EXPECT_EQ(content("/notes.txt"), notes);
    EXPECT_EQ(open("/docs/a.txt"), NO_ENTRY);
    fs::zarud_mount(nullptr);
    EXPECT_EQ(rename("/notes.txt", "/x"), NO_DEVICE);
}

TEST_F(FileCalls, DeleteAndRenameOnAReadOnlyOrFailingDiskAreIoErrors) {
    ata->fail_write(1);
    // The failed write must leave the file whole, which the next line proves by reading it through
    // a newly opened descriptor.
    EXPECT_EQ(remove("/notes.txt"), IO);
    EXPECT_EQ(content("/notes.txt"), std::vector<uint8_t>(NOTES_TEXT, NOTES_TEXT + 11)) << "still there";
    ata->fail_write(1);
    EXPECT_EQ(rename("/notes.txt", "/moved"), IO);
    EXPECT_EQ(open("/moved"), NO_ENTRY);

    put_inode(EMPTY, node("empty", ROOT, 1, 11, 1));  // shares block 1: the mount is read-only
    ASSERT_TRUE(mount());
    ASSERT_TRUE(fs::zarud_is_read_only());
    const std::vector<uint8_t> before = ata->disk();
    EXPECT_EQ(remove("/docs/a.txt"), IO);
    EXPECT_EQ(rename("/docs/a.txt", "/a.txt"), IO);
    EXPECT_TRUE(ata->disk() == before) << "nothing written";
}

TEST_F(FileCalls, ForeignNumbersAreRefused) {
    // The path is a valid one, so it is the call number alone that causes the refusal. The two
    // loops below likewise pass arguments that are acceptable in themselves.
    for (unsigned long number : {0ul, 2ul, 9ul, 48ul, 52ul, 56ul, 57ul, 58ul, 61ul, 62ul}) {
        EXPECT_EQ(fs_call(number, path("/notes.txt")), NO_SYSCALL) << number;
    }
    for (unsigned long number : {5ul, 47ul, 49ul, 56ul}) {
        EXPECT_EQ(run(kernel::syscalls::handle_audio, number, 440, 100), NO_SYSCALL) << number;
    }
    for (unsigned long number : {5ul, 48ul, 55ul, 57ul}) {
        EXPECT_EQ(run(kernel::syscalls::handle_serialdev_write, number, path("x")), NO_SYSCALL) << number;
    }
    EXPECT_TRUE(notes.empty());
}

// ---------------------------------------------------------------- audio

TEST(AudioCall, PlaysNotesInRangeAndRefusesTheRest) {
    struct Case {
        unsigned long frequency, duration;
        long result;
    };
    // Frequencies from 20 to 20000 Hz and durations from 1 to 2000 ms are accepted, ends included.
    // The cases lie on both sides of each limit, and the largest 32-bit values show that neither
    // argument is taken as negative.
    const std::vector<Case> cases = {
        {19, 100, INVALID},   {20001, 100, INVALID}, {440, 0, INVALID},          {440, 2001, INVALID},
        {0, 100, INVALID},    {0xFFFFFFFF, 1, INVALID}, {440, 0xFFFFFFFF, INVALID}, {20, 1, 0},
        {20000, 2000, 0},     {440, 1, 0},
    };
    // This test has no fixture, so it clears the recording itself.
    notes.clear();
    std::vector<std::pair<unsigned long, unsigned long>> played;
    for (const Case& c : cases) {
        EXPECT_EQ(run(kernel::syscalls::handle_audio, abi::SYSCALL_AUDIO_PLAY_NOTE, c.frequency, c.duration), c.result)
            << c.frequency << " Hz, " << c.duration << " ms";
        // The expected list grows with the accepted cases only, so the final comparison finds a
        // note that was lost, altered, reordered or played despite a refusal.
        if (c.result == 0) played.emplace_back(c.frequency, c.duration);
    }
    EXPECT_EQ(notes, played) << "only valid notes reach the speaker, unchanged";
}

// ---------------------------------------------------------------- serial write

class SerialCall : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
        uart.set_transmit_polls(2);
        // The model has to be attached before the driver is initialized, because the driver sets
        // up the device through the ports.
        uart.attach();
        device::serial_initialize();
        reset_user_memory();
        kernel::syscalls::active_virtual_memory = &vmm;
    }
    void TearDown() override {
        kernel::syscalls::active_virtual_memory = nullptr;
        fake::reset_ports();
    }
    static long serial(unsigned long address) {
        return run(kernel::syscalls::handle_serialdev_write, abi::SYSCALL_SERIAL_WRITE, address);
    }
    static unsigned long text(unsigned long address, const std::string& s) {
        std::memcpy(reinterpret_cast<void*>(address), s.data(), s.size());
        reinterpret_cast<char*>(address)[s.size()] = '\0';
        return address;
    }
    fake::FakeUart uart;
};

TEST_F(SerialCall, SendsStringsFromUserMemoryUnchanged) {
    std::string expected;
    // A newline must go out as it is, without an added carriage return, and bytes from 0x7F up
    // must arrive unaltered.
    const std::vector<std::string> texts = {"DIDED seri hat\r\n", "a\nb\tc\x7f\x80\xff", std::string(1000, 'z') + "!"};
    for (const std::string& t : texts) {
        EXPECT_EQ(serial(text(AREA + 10, t)), 0);
        expected += t;
    }
    const std::string across = "across two pages";
    // Six characters lie in page 0 and the rest, with the NUL, in page 1.
    EXPECT_EQ(serial(text(AREA + PAGE - 6, across)), 0);
    expected += across;
    // The NUL is the last byte before the absent page. The call must therefore not demand readable
    // memory beyond the end of the string.
    EXPECT_EQ(serial(text(READ_ONLY_PAGE + PAGE - across.size() - 1, across)), 0) << "read-only memory is readable";
    expected += across;
    EXPECT_EQ(serial(text(AREA, "")), 0) << "the empty string";
    // A string of exactly the whole chunk-sized multiples: 3 x 128 and 4096 bytes.
    for (size_t n : {384u, 4095u}) {
        // With its NUL the longer string fills page 0 exactly. The digit differs between the two,
        // 4 and 5, so their parts can't be confused in the output.
        const std::string t(n, char('0' + n % 10));
        EXPECT_EQ(serial(text(AREA, t)), 0);
        expected += t;
    }
    EXPECT_EQ(uart.transmitted(), expected);
    EXPECT_EQ(uart.overruns(), 0u);
}

TEST_F(SerialCall, RefusesStringsOutsideReadableUserMemory) {
    const std::string kernel_text = "kernel text";
    struct Case {
        const char* what;
        unsigned long address;
        long result;
    };
    text(ABSENT_PAGE - 5, "abcde");  // no NUL before the absent page
    // Null has an error code of its own, and address 1 shows that it applies to exactly 0.
    // USER_LAST is inside the user range but is refused because its page isn't mapped.
    const std::vector<Case> cases = {
        {"null", 0, abi::ERROR_NO_TEXT},
        {"running into absent memory", ABSENT_PAGE - 5, BAD_ADDRESS},
        {"in absent memory", ABSENT_PAGE, BAD_ADDRESS},
        {"below user space", reinterpret_cast<unsigned long>(kernel_text.c_str()), BAD_ADDRESS},
        {"low address", 1, BAD_ADDRESS},
        {"at the top of user space", USER_LAST, BAD_ADDRESS},
        {"beyond user space", 0xFFFFFFF0, BAD_ADDRESS},
    };
    for (const Case& c : cases) EXPECT_EQ(serial(c.address), c.result) << c.what;
    // This includes the string that runs into the absent page: its five readable characters must
    // not go out before the missing end is noticed.
    EXPECT_EQ(uart.transmitted(), "") << "nothing of a refused string is sent";
    // Without a paging manager no address can be checked, so even a valid string has to be
    // refused.
    kernel::syscalls::active_virtual_memory = nullptr;
    EXPECT_EQ(serial(text(AREA, "x")), BAD_ADDRESS) << "no paging manager";
}

}  // namespace
