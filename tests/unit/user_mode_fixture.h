// Shared set-up of the user-mode unit's tests.
//
// The program compiles kernel/task/thread.cpp (through thread_fixture.h) and
// the user-mode units (address_space, user_heap, process, ring3, terminal)
// into itself so that the tests can reach their file-local state; include
// this header from exactly one file per program.
//
// The paging manager is replaced by a stand-in for the page tables of user
// space: mapping a page maps fresh anonymous memory at exactly that address
// in the test process (read-only once its permissions say so), and the first
// page of each 4 MiB region costs a page-table frame that is entered into the
// real directory page, which lives in a host mapping of the directory area at
// 0x00C00000. Frames come from a pool of a chosen size. Only one address
// space at a time may hold a given user address, since the test process has
// a single address space.
//
// The ring-3 entry is replaced too: `user_mode_enter` runs the test's
// program hook in place of ring-3 code, and `user_mode_exit_trampoline`
// jumps back to the end of `user_mode_enter`, as the real one restores the
// saved kernel stack. The file system, call set-up, processor rendezvous and
// mapping batches are recording stand-ins.
#pragma once

#include <sys/mman.h>

#include <csetjmp>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "thread_fixture.h"
#include "task/address_space.cpp"
#include "task/process.cpp"
#include "task/ring3.cpp"
#include "task/terminal.cpp"
#include "task/user_heap.cpp"
#include "fs/zarud.h"
#include "smp/smp.h"
#include "syscalls/syscall.h"

namespace user_mode_test {

constexpr unsigned long PAGE = 4096;

// ---- Page tables of user space ----

struct FakePage {
    unsigned long directory;
    unsigned long frame;
    bool user;
    bool writable;
};

alignas(4096) unsigned long kernel_directory[1024];
std::map<unsigned long, FakePage> pages;
std::set<unsigned long> frames_out;
std::vector<unsigned long> released;
unsigned long pool = 0;
unsigned long next_frame = 0x01000000;
unsigned long bad_releases = 0;
unsigned long maps_outside_batch = 0;
unsigned long unmaps_outside_batch = 0;  // pages unmapped with no NewMappingBatch open

// ---- Recording stand-ins ----

unsigned long batch_depth = 0;
unsigned long batches = 0;
unsigned long rendezvous_depth = 0;
unsigned long rendezvous_count = 0;
unsigned long releases_of_processors = 0;
unsigned long call_setups = 0;
unsigned long call_resets = 0;

struct FakeFile {
    fs::ZarudNodeType type;
    std::vector<unsigned char> data;
    uint32_t claimed_size;  // size in the entry; differs from data.size() for a short read
};
bool mounted = true;
bool read_fails = false;
std::map<std::string, FakeFile> files;

struct EnterCall {
    unsigned long entry, stack, directory;
};
std::vector<EnterCall> enter_calls;
std::function<void()> program;
std::jmp_buf trampoline_target;

bool directory_area_mapped = false;

void map_directory_area() {
    if (directory_area_mapped) return;
    void* at = mmap(reinterpret_cast<void*>(kernel::USER_DIRECTORY_AREA), 1024 * PAGE, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(at, reinterpret_cast<void*>(kernel::USER_DIRECTORY_AREA)) << "directory area";
    directory_area_mapped = true;
}

volatile unsigned long* directory_page(unsigned long physical) {
    return reinterpret_cast<volatile unsigned long*>(physical);
}

unsigned long take_frame() {
    if (pool == 0) return mem::NO_FRAME;
    --pool;
    unsigned long frame;
    if (!released.empty()) {
        frame = released.back();
        released.pop_back();
    } else {
        frame = next_frame;
        next_frame += PAGE;
    }
    frames_out.insert(frame);
    return frame;
}

// Frames handed out and not yet released, page tables included.
unsigned long frames_in_use() { return frames_out.size(); }
// User pages mapped in `directory` inside [first, first + bytes).
unsigned long mapped_pages(unsigned long directory, unsigned long first, unsigned long bytes) {
    unsigned long n = 0;
    for (const auto& [address, page] : pages) {
        if (page.directory == directory && address >= first && address - first < bytes) ++n;
    }
    return n;
}
bool is_mapped(unsigned long address) { return pages.count(address & ~(PAGE - 1)) != 0; }

bool all_zero(unsigned long address, unsigned long bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(address);
    for (unsigned long i = 0; i < bytes; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// A live process with a bare space (no pages mapped), bound to its id.
unsigned long make_process(unsigned long parent, const char* name = "p") {
    unsigned long id = kernel::process_create(name, parent);
    EXPECT_NE(id, 0u);
    kernel::UserProcessSpace* space = kernel::reserve_process_space();
    EXPECT_NE(space, nullptr);
    if (space) {
        EXPECT_TRUE(kernel::process_bind_space(id, space));
    }
    return id;
}

// Makes the current thread (thread 0) act as a user thread of `pid`.
void become(unsigned long pid) { kernel::thread_set_current_user(pid, "t", kernel::USER_STACK_ADDRESS, 32); }

kernel::UserProcessSpace* space_of(unsigned long pid) { return kernel::find_process_space(pid); }

// Spaces reserved and not yet torn down.
unsigned long spaces_reserved() {
    unsigned long n = 0;
    for (unsigned long slot = 0; slot < kernel::PROCESS_DIRECTORY_SLOTS; ++slot)
        n += kernel::process_space_in_slot(slot) != nullptr;
    return n;
}

void add_file(const std::string& path, fs::ZarudNodeType type, std::vector<unsigned char> data) {
    uint32_t size = static_cast<uint32_t>(data.size());
    files[path] = FakeFile{type, std::move(data), size};
}

// A frame as a ring-3 call or exception leaves it.
kernel::Registers ring3_frame(unsigned long vector, unsigned long eip) {
    kernel::Registers frame{};
    frame.gs = frame.fs = frame.es = frame.ds = 0x23;
    frame.int_no = vector;
    frame.eip = eip;
    frame.cs = 0x1B;
    frame.eflags = 0x202;
    frame.useresp = kernel::USER_STACK_TOP;
    frame.ss = 0x23;
    return frame;
}

mem::Vmm paging;

// Fresh page tables, stand-ins and user-mode state; the thread system on
// processor 0 with user mode initialized as at boot.
class UserModeTest : public thread_test::ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        map_directory_area();
        for (unsigned long i = 0; i < 1024 * 1024; ++i) directory_page(kernel::USER_DIRECTORY_AREA)[i] = 0;
        for (unsigned long& entry : kernel_directory) entry = 0;
        // Kernel space as the real master directory has it (4 MiB pages);
        // the user bit and bit 9 here must not reach process directories.
        for (unsigned long i = 0; i < 4; ++i) kernel_directory[i] = (i << 22) | 0x287;
        kernel_directory[1023] = reinterpret_cast<unsigned long>(kernel_directory) | 3;
        fake::set_cr3(reinterpret_cast<unsigned long>(kernel_directory));
        pages.clear();
        frames_out.clear();
        released.clear();
        pool = 1u << 20;
        next_frame = 0x01000000;
        bad_releases = maps_outside_batch = unmaps_outside_batch = 0;
        batch_depth = batches = rendezvous_depth = rendezvous_count = 0;
        releases_of_processors = call_setups = call_resets = 0;
        mounted = true;
        read_fails = false;
        files.clear();
        enter_calls.clear();
        program = nullptr;
        kernel::focused_process_id = 0;
        kernel::next_process_id = 1;

        ASSERT_TRUE(kernel::user_mode_initialize(paging, nullptr));
        start();
    }

    void TearDown() override {
        for (unsigned long slot = 0; slot < kernel::PROCESS_DIRECTORY_SLOTS; ++slot) {
            if (kernel::UserProcessSpace* space = kernel::process_space_in_slot(slot))
                kernel::cleanup_process_space(space, false);
        }
        for (const auto& [address, page] : pages) munmap(reinterpret_cast<void*>(address), PAGE);
        pages.clear();
        kernel::user_task_active = false;
        kernel::user_task_exit_status = 0;
        kernel::active_virtual_memory = nullptr;
        for (kernel::UserProcessSpace*& slot : kernel::page_directory_slots) slot = nullptr;
        EXPECT_EQ(bad_releases, 0u) << "a frame was released twice or never handed out";
        ThreadTest::TearDown();
    }

    // The state of a running user task without a first program: thread 0 is
    // a user thread of a live process `pid` with a bare space.
    unsigned long start_user_task() {
        unsigned long pid = make_process(0, "Masaustu");
        kernel::process_set_main_thread(pid, 0);
        kernel::user_task_active = true;
        become(pid);
        return pid;
    }
};

}  // namespace user_mode_test

// ---- Definitions of the stand-ins ----

namespace mem {

unsigned long Vmm::get_kernel_page_directory() {
    return reinterpret_cast<unsigned long>(user_mode_test::kernel_directory);
}

unsigned long Vmm::acquire_page_frame_4k() { return user_mode_test::take_frame(); }

bool Vmm::release_page_frame_4k(unsigned long address) {
    using namespace user_mode_test;
    if (frames_out.erase(address) == 0) {
        ++bad_releases;
        return false;
    }
    released.push_back(address);
    ++pool;
    return true;
}

unsigned long Vmm::get_free_page_count() { return user_mode_test::pool; }

bool Vmm::add_page_to_pd(VirtualAddress& virtual_address, PhysicalAddress& physical, int flags) {
    using namespace user_mode_test;
    const unsigned long address = virtual_address.get() & PAGE_FRAME_MASK;
    const unsigned long directory = read_cr3();
    EXPECT_GE(address, USER_SPACE_START) << "only user pages are mapped here";
    if (batch_depth == 0) ++maps_outside_batch;
    volatile unsigned long* entries = directory_page(directory);
    unsigned long d = virtual_address.directory_index();
    if ((entries[d] & PAGE_PRESENT) == 0) {
        unsigned long table = take_frame();
        if (table == NO_FRAME) return false;
        entries[d] = table | (static_cast<unsigned long>(flags) & PAGE_FLAGS_MASK) | PAGE_WRITABLE | PAGE_PRESENT;
    }
    if (pages.count(address) != 0) {
        EXPECT_EQ(pages[address].directory, directory) << "two address spaces map one host address";
        return false;
    }
    void* at = mmap(reinterpret_cast<void*>(address), PAGE, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (at != reinterpret_cast<void*>(address)) {
        ADD_FAILURE() << "host mapping at 0x" << std::hex << address << " failed";
        return false;
    }
    pages[address] = FakePage{directory, physical.get(), (flags & PAGE_USER) != 0, (flags & PAGE_WRITABLE) != 0};
    return true;
}

bool Vmm::remove_page_from_pd(VirtualAddress& virtual_address, unsigned long* physical) {
    using namespace user_mode_test;
    const unsigned long address = virtual_address.get() & PAGE_FRAME_MASK;
    auto it = pages.find(address);
    if (it == pages.end() || it->second.directory != read_cr3()) return false;
    if (batch_depth == 0) ++unmaps_outside_batch;
    if (physical) *physical = it->second.frame;
    munmap(reinterpret_cast<void*>(address), PAGE);
    pages.erase(it);
    return true;
}

bool Vmm::set_page_permissions(VirtualAddress& virtual_address, bool user, bool writable) {
    using namespace user_mode_test;
    auto it = pages.find(virtual_address.get() & PAGE_FRAME_MASK);
    if (it == pages.end() || it->second.directory != read_cr3()) return false;
    it->second.user = user;
    it->second.writable = writable;
    mprotect(reinterpret_cast<void*>(it->first), PAGE, writable ? PROT_READ | PROT_WRITE : PROT_READ);
    return true;
}

bool Vmm::is_user_range(unsigned long start, unsigned long length, bool writable) const {
    using namespace user_mode_test;
    if (length == 0) return start >= USER_SPACE_START && start <= USER_SPACE_LAST;
    const unsigned long long end = static_cast<unsigned long long>(start) + length;
    if (start < USER_SPACE_START || end > RECURSIVE_WINDOW) return false;
    for (unsigned long long page = start & PAGE_FRAME_MASK; page < end; page += PAGE_SIZE) {
        auto it = pages.find(static_cast<unsigned long>(page));
        if (it == pages.end() || it->second.directory != read_cr3() || !it->second.user) return false;
        if (writable && !it->second.writable) return false;
    }
    return true;
}

}  // namespace mem

namespace kernel {

void syscall_initialize(mem::Vmm&, graphics::FrameBuffer*) { ++user_mode_test::call_setups; }
void syscall_reset_process() { ++user_mode_test::call_resets; }

namespace smp {
void invalidate_remote_tlb() {}
void pause_other_cpus() {
    ++user_mode_test::rendezvous_depth;
    ++user_mode_test::rendezvous_count;
}
void resume_other_cpus() { --user_mode_test::rendezvous_depth; }
NewMappingBatch::NewMappingBatch() {
    ++user_mode_test::batch_depth;
    ++user_mode_test::batches;
}
NewMappingBatch::~NewMappingBatch() { --user_mode_test::batch_depth; }
void release_processors() { ++user_mode_test::releases_of_processors; }
}  // namespace smp

}  // namespace kernel

namespace fs {

bool zarud_is_mounted() { return user_mode_test::mounted; }

bool zarud_find(const char* path, ZarudEntry* entry) {
    auto it = user_mode_test::files.find(path);
    if (it == user_mode_test::files.end()) return false;
    entry->inode = static_cast<uint16_t>(std::distance(user_mode_test::files.begin(), it) + 1);
    entry->type = it->second.type;
    entry->size = it->second.claimed_size;
    return true;
}

bool zarud_read_file(uint16_t inode, void* buffer, uint32_t capacity, uint32_t* bytes_read) {
    using namespace user_mode_test;
    if (read_fails || inode == 0 || inode > files.size()) return false;
    auto it = std::next(files.begin(), inode - 1);
    const std::vector<unsigned char>& data = it->second.data;
    if (capacity < data.size()) return false;
    std::memcpy(buffer, data.data(), data.size());
    *bytes_read = static_cast<uint32_t>(data.size());
    return true;
}

}  // namespace fs

extern "C" {

void user_mode_enter(unsigned long entry, unsigned long user_stack_pointer, unsigned long page_directory) {
    using namespace user_mode_test;
    enter_calls.push_back({entry, user_stack_pointer, page_directory});
    unsigned long saved = read_cr3();
    fake::set_cr3(page_directory);
    if (setjmp(trampoline_target) == 0 && program) program();
    fake::set_cr3(saved);
}

void user_mode_exit_trampoline() { std::longjmp(user_mode_test::trampoline_target, 1); }

}  // extern "C"

// A two-byte desktop image ("jmp $").
asm(".section .rodata\n"
    ".global dided_user_desktop_start\n"
    "dided_user_desktop_start: .byte 0xEB, 0xFE\n"
    ".global dided_user_desktop_end\n"
    "dided_user_desktop_end:\n"
    ".text\n");
