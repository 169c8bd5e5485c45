// User mode: user address spaces and flat images, the first user program on
// thread 0, spawned processes and their extra threads, exit and ring-3
// faults, the per-process user heap, and terminal attachment with the
// standard streams.
//
// A space's directory page lives in the identity-mapped area at 0x00C00000,
// so the kernel writes it through its physical address. Pages of a space are
// mapped through the recursive window of the current directory, so mapping
// switches CR3 to the space for the duration of the call when needed.
#include "task/user_mode.h"

#include "abi/errors.h"
#include "arch/i386/cpu.h"
#include "core/kernel_log.h"
#include "core/kprint.h"
#include "core/mem.h"
#include "core/panic.h"
#include "fs/zarud.h"
#include "interrupts/descriptortables.h"
#include "memory/alloc.h"
#include "memory/vmm.h"
#include "smp/smp.h"
#include "syscalls/graphics.h"
#include "syscalls/syscall.h"
#include "task/thread.h"

namespace kernel {

namespace {

constexpr unsigned long PAGE = 4096;
constexpr int USER_PAGE_FLAGS = 6;  // user, writable
constexpr unsigned long STACK_BYTES = USER_STACK_PAGES * PAGE;
constexpr unsigned long HEAP_GRANULE = 16;
constexpr unsigned long HEAP_MAX_ALIGNMENT = 0x100000;
constexpr unsigned long HEAP_LAST_ADDRESS = USER_HEAP_ADDRESS + USER_HEAP_BYTES - 1;
// The last directory entry points back at the directory itself, which creates the recursive window
// through which page tables are edited.
constexpr unsigned long DIRECTORY_SELF_ENTRY = 1023;
constexpr unsigned long DIRECTORY_CLEARED_BITS = mem::PAGE_USER | mem::PAGE_SOFTWARE;
// Masking an entry with the test bits and comparing it with USER_TABLE_BITS selects page tables
// that are present and open to ring 3, and rejects large pages, which have no table frame to
// release.
constexpr unsigned long USER_TABLE_TEST = mem::PAGE_PRESENT | mem::PAGE_USER | mem::PAGE_LARGE;
constexpr unsigned long USER_TABLE_BITS = mem::PAGE_PRESENT | mem::PAGE_USER;
// Initial words of an extra thread's stack: return address 0 and the two
// arguments, ending 16 bytes below the slot's end.
constexpr unsigned long THREAD_FRAME_OFFSET = 0x7FE4;
// Only the reserved bit 1, which is always set on x86. The interrupt flag is clear, so the
// trampoline starts with interrupts off.
constexpr unsigned long TRAMPOLINE_EFLAGS = 0x002;
constexpr unsigned long PAGE_FAULT_STATUS_BASE = 128;
constexpr unsigned long MAX_INTERRUPT_TARGETS = 1024;

alignas(16) unsigned char ring0_interrupt_stack[RING0_INTERRUPT_STACK_SIZE];
// True from just before the first program enters ring 3 until it exits. Spawning, the heap and the
// exit paths test it.
bool user_task_active = false;
int user_task_exit_status = 0;
mem::Vmm* active_virtual_memory = nullptr;
// One buffer serves every spawn, so its contents count only until load_flat_image has copied them
// into the new space.
unsigned char spawn_image[USER_CODE_MAX_SIZE];
// Nonzero marks a directory page in the fixed area as taken. The slot index alone gives the page's
// physical address, so this table limits how many spaces can exist at once.
unsigned char page_directory_slots[PROCESS_DIRECTORY_SLOTS];
UserProcessSpace* process_spaces = nullptr;
// Processes picked by a terminal interrupt (too large for a kernel stack).
unsigned long interrupt_targets[MAX_INTERRUPT_TARGETS];

// The paging manager; the class keeps no state of its own, so a default
// instance serves until user_mode_initialize has stored the real one.
mem::Vmm& vmm() {
    static mem::Vmm fallback;
    return active_virtual_memory ? *active_virtual_memory : fallback;
}

// Makes a space's directory current for a scope when it is not already and
// loads the previous directory again at the end.
class DirectoryScope {
public:
    explicit DirectoryScope(unsigned long directory) : previous_(read_cr3()) {
        // Reloading CR3 flushes TLB entries, so nothing is loaded when the directory is already
        // current. Nested scopes for the same space therefore cost nothing, and only the outermost
        // one restores the previous directory.
        if (previous_ != directory) {
            change_pd(directory);
            changed_ = true;
        }
    }
    ~DirectoryScope() {
        if (changed_) change_pd(previous_);
    }
    DirectoryScope(const DirectoryScope&) = delete;
    DirectoryScope& operator=(const DirectoryScope&) = delete;

private:
    unsigned long previous_;
    bool changed_ = false;
};

volatile unsigned long* directory_words(unsigned long physical) {
    return reinterpret_cast<volatile unsigned long*>(physical);
}

// Valid for powers of two only, because the mask clears the low bits: align_up(4097, 4096) is 8192
// & ~4095 = 8192, and a multiple stays unchanged.
unsigned long align_up(unsigned long value, unsigned long alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// The calling thread's space, or null.
UserProcessSpace* current_space() { return find_process_space(thread_current_process_id()); }

// The caller may use the user heap: a user thread of the running user task
// whose process has a space. That space, or null.
UserProcessSpace* heap_caller_space() {
    if (!user_task_active || !thread_current_is_user()) return nullptr;
    return current_space();
}

// Slot number of a thread stack that starts at `base`, or
// USER_THREAD_STACK_COUNT if `base` is no slot address.
unsigned long thread_stack_slot(unsigned long base) {
    if (base < USER_THREAD_STACK_BASE) return USER_THREAD_STACK_COUNT;
    // A base two slot sizes above USER_THREAD_STACK_BASE gives slot 2, while one a single page
    // higher leaves a remainder and is rejected. The main thread's stack is told apart from the
    // extra ones this way.
    unsigned long distance = base - USER_THREAD_STACK_BASE;
    if (distance % USER_THREAD_STACK_BYTES != 0) return USER_THREAD_STACK_COUNT;
    unsigned long slot = distance / USER_THREAD_STACK_BYTES;
    return slot < USER_THREAD_STACK_COUNT ? slot : USER_THREAD_STACK_COUNT;
}

unsigned long thread_stack_base(unsigned long slot) {
    return USER_THREAD_STACK_BASE + slot * USER_THREAD_STACK_BYTES;
}

// The page count is a parameter so that a partly mapped stack can be undone: thread creation
// passes only the number of pages it managed to map.
void unmap_thread_stack(UserProcessSpace* space, unsigned long slot, unsigned long pages) {
    unsigned long base = thread_stack_base(slot);
    for (unsigned long page = 0; page < pages; ++page) unmap_user_page(space, base + page * PAGE);
}

// Finishes and tears down every bound space except that of `keep_id`.
void end_other_processes(unsigned long keep_id) {
    for (;;) {
        UserProcessSpace* victim = nullptr;
        // The search starts from the head again after each victim, because the tear-down unlinks
        // and frees the record and its next pointer is gone. Spaces with process id 0 are reserved
        // but not yet bound, so they are passed over.
        for (UserProcessSpace* space = process_spaces; space; space = space->next) {
            if (space->in_use && space->process_id != 0 && space->process_id != keep_id) {
                victim = space;
                break;
            }
        }
        if (!victim) return;
        process_finish(victim->process_id);
        cleanup_process_space(victim, false);
    }
}

// Ends the user task on behalf of thread 0 from inside a call that has no
// frame to rewrite (thread exit of the first process): everything else is
// ended as by the exit call, the lock is given up and control goes straight
// to the kernel flow that entered ring 3.
[[noreturn]] void end_user_task_in_place(int status) {
    unsigned long own_id = thread_current_process_id();
    // The status must be stored before the jump, since user_mode_run_program reads it from this
    // variable once the trampoline has brought it back.
    user_task_exit_status = status;
    user_task_active = false;
    thread_terminate_users();
    end_other_processes(own_id);
    // Only the process record ends here. Its address space stays for user_mode_run_program, which
    // tears it down after it has returned to the kernel flow.
    if (find_process_space(own_id)) process_finish(own_id);
    disable_interrupt();
    // The whole lock has to be given up first, because the flow behind the trampoline takes it
    // afresh with kernel_enter.
    smp::suspend_kernel();
    user_mode_exit_trampoline();
    for (;;) cpu_halt();
}

// Ring bookkeeping: `count` bytes stored from `head` in a ring of `size`.
unsigned long ring_take(const char* ring, unsigned long size, unsigned long& head,
                        unsigned long& count, char* buffer, unsigned long length) {
    unsigned long taken = 0;
    // Stops at whichever runs out first, the buffer or the ring, so an empty ring gives 0. With
    // size 8, head 6 and count 3 the bytes come from positions 6, 7 and 0, and head ends at 1.
    while (taken < length && count > 0) {
        buffer[taken++] = ring[head];
        head = (head + 1) % size;
        --count;
    }
    return taken;
}

unsigned long ring_put(char* ring, unsigned long size, unsigned long head, unsigned long& count,
                       const char* buffer, unsigned long length) {
    unsigned long put = 0;
    // The write position is derived from head and count, so a writer never moves head. With size
    // 8, head 6 and count 3 the next byte goes to 9 % 8 = 1. A full ring takes nothing and the
    // caller learns how much was stored.
    while (put < length && count < size) {
        ring[(head + count) % size] = buffer[put++];
        ++count;
    }
    return put;
}

bool in_list(const unsigned long* list, unsigned long count, unsigned long id) {
    for (unsigned long i = 0; i < count; ++i) {
        if (list[i] == id) return true;
    }
    return false;
}

}  // namespace

// ---- Address spaces ----

UserProcessSpace* reserve_process_space() {
    unsigned long slot = 0;
    while (slot < PROCESS_DIRECTORY_SLOTS && page_directory_slots[slot] != 0) ++slot;
    if (slot == PROCESS_DIRECTORY_SLOTS) return nullptr;
    // The slot is marked only after the allocation succeeds, so a failure leaves no slot taken.
    auto* space = static_cast<UserProcessSpace*>(mem::MemAlloc::try_kmalloc(sizeof(UserProcessSpace)));
    if (!space) return nullptr;
    memset(space, 0, sizeof(UserProcessSpace));
    page_directory_slots[slot] = 1;
    // The record is now listed but has process id 0, so lookups by id do not see it. Its directory
    // page is still unprepared; load_flat_image fills it in. Until a process is bound, the caller
    // has to clean the space up itself on failure.
    space->in_use = true;
    space->directory_slot = slot;
    space->page_directory = USER_DIRECTORY_AREA + slot * PAGE;
    space->next = process_spaces;
    process_spaces = space;
    return space;
}

UserProcessSpace* find_process_space(unsigned long process_id) {
    // Id 0 names no process; it must not match a space that is not bound yet.
    if (process_id == 0) return nullptr;
    for (UserProcessSpace* space = process_spaces; space; space = space->next) {
        if (space->in_use && space->process_id == process_id) return space;
    }
    return nullptr;
}

void prepare_user_page_directory(UserProcessSpace* space) {
    if (!space) return;
    // Both directories are written and read through their physical addresses, so this works
    // whichever directory is loaded at the moment.
    volatile unsigned long* directory = directory_words(space->page_directory);
    volatile unsigned long* kernel_directory = directory_words(vmm().get_kernel_page_directory());
    for (unsigned long i = 0; i < 1024; ++i) directory[i] = 0;
    for (unsigned long i = 0; i < DIRECTORY_SELF_ENTRY; ++i) {
        // Sharing the kernel's entries keeps kernel code and stacks reachable after CR3 changes.
        // Without the user bit in the directory entry ring 3 cannot reach anything below it,
        // whatever the page table says. It also lets cleanup_process_space tell the space's own
        // tables from the shared ones.
        directory[i] = kernel_directory[i] & ~DIRECTORY_CLEARED_BITS;
    }
    directory[DIRECTORY_SELF_ENTRY] = space->page_directory | mem::PAGE_PRESENT | mem::PAGE_WRITABLE;
}

bool map_user_page(UserProcessSpace* space, unsigned long virtual_address, int flags,
                   unsigned long* physical_out) {
    if (!space) return false;
    // Page tables are edited through the recursive window, which shows those of the loaded
    // directory. The scope also covers the memset below, which writes through the new user
    // address.
    DirectoryScope scope(space->page_directory);
    unsigned long frame = vmm().acquire_page_frame_4k();
    if (frame == mem::NO_FRAME) return false;
    mem::VirtualAddress address(virtual_address);
    mem::PhysicalAddress physical(frame);
    // The frame belongs to this function until it is mapped, so a failed mapping has to hand it
    // back or it would be lost.
    if (!vmm().add_page_to_pd(address, physical, flags)) {
        vmm().release_page_frame_4k(frame);
        return false;
    }
    // Without this the program would see whatever the frame held before.
    memset(reinterpret_cast<void*>(virtual_address & mem::PAGE_FRAME_MASK), 0, PAGE);
    if (physical_out) *physical_out = frame;
    return true;
}

void unmap_user_page(UserProcessSpace* space, unsigned long virtual_address) {
    if (!space) return;
    DirectoryScope scope(space->page_directory);
    mem::VirtualAddress address(virtual_address);
    unsigned long frame = 0;
    // A frame is released only if a page was really removed. The tear-down relies on this when it
    // walks whole ranges of which a failed load may have mapped just a part.
    if (vmm().remove_page_from_pd(address, &frame)) vmm().release_page_frame_4k(frame);
}

void release_process_thread_stacks(UserProcessSpace* space) {
    if (!space) return;
    for (unsigned long slot = 0; slot < USER_THREAD_STACK_COUNT; ++slot) {
        if (!space->thread_stack_used[slot]) continue;
        unmap_thread_stack(space, slot, USER_THREAD_STACK_PAGES);
        space->thread_stack_used[slot] = false;
    }
}

void cleanup_process_space(UserProcessSpace* space, bool switch_to_kernel_directory) {
    // A null or already cleared space is accepted, so callers can pass the result of a lookup
    // directly.
    if (!space || !space->in_use) return;
    smp::CpuRendezvous rendezvous;

    // Loading the directory once for the whole tear-down means that each unmap_user_page below
    // finds it current and does not switch twice per page.
    unsigned long remembered = read_cr3();
    if (remembered != space->page_directory) change_pd(space->page_directory);

    release_process_thread_stacks(space);
    for (unsigned long page = 0; page < USER_HEAP_PAGES; ++page) {
        // One call per page is enough even when several blocks share it, since the counts are not
        // lowered here but wiped with the record.
        if (space->heap_page_refs[page] != 0) unmap_user_page(space, USER_HEAP_ADDRESS + page * PAGE);
    }
    for (unsigned long page = 0; page < USER_STACK_PAGES; ++page) {
        unmap_user_page(space, USER_STACK_ADDRESS + page * PAGE);
    }
    // load_flat_image sets code_pages before it maps the first page, so a load that broke off
    // halfway is covered too.
    for (unsigned long page = 0; page < space->code_pages; ++page) {
        unmap_user_page(space, USER_CODE_ADDRESS + page * PAGE);
    }

    volatile unsigned long* directory = directory_words(space->page_directory);
    // The pages are gone by now, so only the tables that held them remain. The entry is cleared
    // before its frame is released, so the directory never points at a free frame. Shared kernel
    // tables lack the user bit and fail the test.
    for (unsigned long i = USER_PAGE_DIRECTORY_INDEX; i < DIRECTORY_SELF_ENTRY; ++i) {
        unsigned long entry = directory[i];
        if ((entry & USER_TABLE_TEST) != USER_TABLE_BITS) continue;
        directory[i] = 0;
        vmm().release_page_frame_4k(entry & mem::PAGE_FRAME_MASK);
    }

    // exit_current_process asks for the kernel directory because it runs on the very space that is
    // going away, and the remembered directory would be the one cleared below.
    unsigned long target = switch_to_kernel_directory ? vmm().get_kernel_page_directory() : remembered;
    if (target != space->page_directory) change_pd(target);

    for (unsigned long i = 0; i < 1024; ++i) directory[i] = 0;
    // Walking the links instead of the records lets the head of the list be removed in the same
    // way as any other element.
    for (UserProcessSpace** link = &process_spaces; *link; link = &(*link)->next) {
        if (*link == space) {
            *link = space->next;
            break;
        }
    }
    // The slot number has to be read before the record is wiped. From here on a new space may take
    // the same directory page.
    page_directory_slots[space->directory_slot] = 0;
    memset(space, 0, sizeof(UserProcessSpace));
    mem::MemAlloc::kfree(space);
}

bool load_flat_image(UserProcessSpace* space, const void* image, unsigned long size) {
    if (!space || !image || size == 0 || size > USER_CODE_MAX_SIZE) return false;
    // On a false return after this point the space may be partly mapped. Nothing is undone here;
    // the callers pass it to cleanup_process_space.
    prepare_user_page_directory(space);

    // Rounds up to whole pages: 4096 bytes need 1 page, 4097 bytes need 2.
    space->code_pages = (size + PAGE - 1) / PAGE;
    for (unsigned long page = 0; page < space->code_pages; ++page) {
        if (!map_user_page(space, USER_CODE_ADDRESS + page * PAGE, USER_PAGE_FLAGS, nullptr)) return false;
    }
    for (unsigned long page = 0; page < USER_STACK_PAGES; ++page) {
        if (!map_user_page(space, USER_STACK_ADDRESS + page * PAGE, USER_PAGE_FLAGS, nullptr)) return false;
    }

    // The image is copied through its user address, which is only meaningful while this space's
    // directory is loaded. The source must be kernel memory, visible in every directory.
    DirectoryScope scope(space->page_directory);
    memcpy(reinterpret_cast<void*>(USER_CODE_ADDRESS), image, size);
    bool result = vmm().is_user_range(USER_CODE_ADDRESS, size, true) &&
                  vmm().is_user_range(USER_STACK_ADDRESS, STACK_BYTES, true);
    // Permissions change only after the copy, which needs the pages as they were mapped. The loop
    // ends at the first failure and that result is returned.
    for (unsigned long page = 0; result && page < space->code_pages; ++page) {
        mem::VirtualAddress address(USER_CODE_ADDRESS + page * PAGE);
        result = vmm().set_page_permissions(address, true, false);
    }
    return result;
}

// ---- Ring 3 ----

bool user_mode_initialize(mem::Vmm& virtual_memory, device::FrameBuffer* framebuffer) {
    active_virtual_memory = &virtual_memory;
    set_kernel_stack(user_mode_kernel_stack_top());
    // Recording the stack in the thread as well as in the TSS matters once threads switch: the
    // scheduler takes the ring-0 stack to load from the thread record.
    thread_set_current_ring0_stack(user_mode_kernel_stack_top());
    syscall_initialize(virtual_memory, framebuffer);
    return true;
}

unsigned long user_mode_kernel_stack_top() {
    // Stacks grow downwards on x86, so the starting value is the address just past the array.
    return reinterpret_cast<unsigned long>(ring0_interrupt_stack) + RING0_INTERRUPT_STACK_SIZE;
}

bool user_mode_is_active() { return user_task_active; }

// Runs the first program on the calling thread and returns only when it has ended, with its exit
// status or an error code if it never started. The call is refused while a user task is active,
// since the status and the active flag exist once.
int user_mode_run_program(const void* image, unsigned long size) {
    if (!active_virtual_memory || !image || size == 0 || size > USER_CODE_MAX_SIZE || user_task_active)
        return ERROR_INVALID_ARGUMENT;

    UserProcessSpace* space = reserve_process_space();
    if (!space) return ERROR_NO_MEMORY;
    if (!load_flat_image(space, image, size)) {
        cleanup_process_space(space, false);
        return ERROR_NO_MEMORY;
    }

    syscall_reset_process();
    user_task_exit_status = 0;
    unsigned long pid = process_start("Masaustu");
    if (pid == 0) {
        cleanup_process_space(space, false);
        return ERROR_NO_MEMORY;
    }
    // Binding makes the space visible to lookups by process id. Before this line failures clean up
    // through the pointer, afterwards the space is found through the pid.
    space->process_id = pid;
    // The flag has to be set before ring 3 is entered, because calls made by the program, such as
    // heap allocation, are refused without it.
    user_task_active = true;
    thread_set_current_user(pid, "Masaustu", USER_STACK_ADDRESS, USER_STACK_PAGES);

    smp::release_processors();
    user_mode_enter(USER_CODE_ADDRESS, USER_STACK_TOP, space->page_directory);

    // Back from the trampoline: the boot flow holds no lock here, while the
    // other processors keep running kernel code, so the tear-down takes it.
    smp::kernel_enter();
    user_task_active = false;
    // The exit paths normally have ended this process already; for an id without a live record the
    // call only marks its remaining threads dead.
    process_finish(pid);
    thread_set_current_kernel("Kernel ana");
    syscall_reset_process();
    // process_finish leaves address spaces alone, so the lookup by pid still finds the space after
    // the process has ended.
    cleanup_process_space(find_process_space(pid), false);
    // Read while the lock is still held.
    int status = user_task_exit_status;
    smp::kernel_leave();
    return status;
}

int user_mode_run_desktop() {
    return user_mode_run_program(dided_user_desktop_start,
                                 static_cast<unsigned long>(dided_user_desktop_end - dided_user_desktop_start));
}

int user_mode_spawn_process(const char* path, const char* name) {
    if (!user_task_active || !thread_current_is_user() || !path || !name || !fs::zarud_is_mounted())
        return ERROR_INVALID_ARGUMENT;

    fs::ZarudEntry entry;
    memset(&entry, 0, sizeof entry);
    if (!fs::zarud_find(path, &entry)) return ERROR_NO_ENTRY;
    if (entry.type == fs::ZarudNodeType::Directory) return ERROR_IS_DIRECTORY;
    // From here on the file exists: why it cannot run goes into the log.
    auto refuse = [path](const char* why, int error) {
        _kprintf("[Surec] %s yuklenemedi: %s.\n", path, why);
        return error;
    };
    if (entry.size == 0) return refuse("dosya bos", ERROR_INVALID_ARGUMENT);
    if (entry.size > USER_CODE_MAX_SIZE) return refuse("program alanindan buyuk", ERROR_INVALID_ARGUMENT);

    uint32_t read = 0;
    // A short read counts as a failure, because a program with its tail missing must not be
    // started.
    if (!fs::zarud_read_file(entry.inode, spawn_image, USER_CODE_MAX_SIZE, &read) || read != entry.size)
        return refuse("dosya diskten okunamadi", ERROR_NO_ENTRY);

    UserProcessSpace* space = reserve_process_space();
    if (!space) return refuse("adres alani kalmadi", ERROR_NO_MEMORY);
    if (!load_flat_image(space, spawn_image, read)) {
        cleanup_process_space(space, false);
        return refuse("bellek yetersiz", ERROR_NO_MEMORY);
    }

    unsigned long parent_id = thread_current_process_id();
    unsigned long id = process_create(name, parent_id);
    if (id == 0) {
        cleanup_process_space(space, false);
        return refuse("surec tablosu buyutulemedi", ERROR_NO_MEMORY);
    }
    // From here on a failure has two things to undo, the process record and the space; before this
    // the space was alone.
    space->process_id = id;
    UserProcessSpace* parent = find_process_space(parent_id);
    // The child joins its parent's terminal, so its standard streams use the same one. 0 means no
    // terminal.
    space->terminal_id = parent ? parent->terminal_id : 0;

    int thread = thread_create_user(USER_CODE_ADDRESS, USER_STACK_TOP, USER_STACK_ADDRESS, USER_STACK_PAGES,
                                    space->page_directory, id, name);
    if (thread < 0) {
        process_finish(id);
        cleanup_process_space(space, false);
        return refuse("ana thread olusturulamadi", thread);
    }
    // Without this link the end of the main thread would be taken for that of an extra thread, and
    // the process would live on without it.
    process_set_main_thread(id, static_cast<unsigned long>(thread));
    // Only a program without a terminal takes the input focus; one started under a terminal leaves
    // the focus where it is.
    if (space->terminal_id == 0) process_set_input_focus(id);
    return static_cast<int>(id);
}

int user_mode_create_thread(unsigned long entry, unsigned long first_argument,
                            unsigned long second_argument, const char* name) {
    // A caller without a usable space gets the same bad-address answer as one whose entry or first
    // argument is not a user address.
    UserProcessSpace* space = heap_caller_space();
    if (!space || !vmm().is_user_range(entry, 1, false) || !vmm().is_user_range(first_argument, 1, false))
        return ERROR_BAD_ADDRESS;

    unsigned long slot = 0;
    while (slot < USER_THREAD_STACK_COUNT && space->thread_stack_used[slot]) ++slot;
    if (slot == USER_THREAD_STACK_COUNT) return ERROR_NO_MEMORY;

    unsigned long base = thread_stack_base(slot);
    for (unsigned long page = 0; page < USER_THREAD_STACK_PAGES; ++page) {
        if (!map_user_page(space, base + page * PAGE, USER_PAGE_FLAGS, nullptr)) {
            // Only the pages below the failed one were mapped, so exactly that many are removed.
            // The slot was not marked yet and stays free.
            unmap_thread_stack(space, slot, page);
            return ERROR_NO_MEMORY;
        }
    }

    // The three words take 12 bytes: 0x7FE4 + 12 = 0x7FF0, which leaves 16 bytes up to 0x8000. The
    // stack pointer starts at the return address, as if the entry function had just been called.
    unsigned long stack_pointer = base + THREAD_FRAME_OFFSET;
    {
        DirectoryScope scope(space->page_directory);
        auto* words = reinterpret_cast<volatile unsigned long*>(stack_pointer);
        words[0] = 0;
        words[1] = first_argument;
        words[2] = second_argument;
    }

    // The slot is taken before the thread exists and given back below if creation fails, so the
    // flag and the mapped pages agree on both ways out.
    space->thread_stack_used[slot] = true;
    int thread = thread_create_user(entry, stack_pointer, base, USER_THREAD_STACK_PAGES, space->page_directory,
                                    space->process_id, name);
    if (thread < 0) {
        unmap_thread_stack(space, slot, USER_THREAD_STACK_PAGES);
        space->thread_stack_used[slot] = false;
    }
    return thread;
}

void user_mode_thread_exit() {
    unsigned long pid = thread_current_process_id();
    int self = thread_current_id();
    // The end of the main thread ends the whole process, with status 0. That call does not come
    // back, so the rest is for extra threads only.
    if (self >= 0 && process_main_thread_id(pid) == static_cast<unsigned long>(self)) exit_current_process(0);

    // A frame open while the thread ends would keep the kernel lock on this
    // processor for ever (thread_exit could not switch away).
    syscall_graphics_abandon_frame();
    // The thread runs on its kernel stack here, so its user stack can be unmapped under it. The
    // main stack's base is no slot address and would be skipped.
    UserProcessSpace* space = find_process_space(pid);
    unsigned long slot = thread_stack_slot(thread_current_user_stack_base());
    if (space && slot < USER_THREAD_STACK_COUNT && space->thread_stack_used[slot]) {
        unmap_thread_stack(space, slot, USER_THREAD_STACK_PAGES);
        space->thread_stack_used[slot] = false;
    }
    thread_exit();
}

void exit_current_process(int status) {
    // Thread 0 carries the first process: its end is the end of the user task.
    if (thread_current_id() == 0 && user_task_active) end_user_task_in_place(status);
    unsigned long pid = thread_current_process_id();
    UserProcessSpace* space = find_process_space(pid);
    // The process ends first so that its other threads are marked dead before their memory
    // disappears. The status is not kept on this path; only the first process reports one.
    process_finish(pid);
    cleanup_process_space(space, true);
    thread_exit();
}

void user_mode_exit(Registers* frame, int status) {
    if (!frame || !user_task_active) return;
    // A thread other than 0 ends just its own process and does not return. The code below is for
    // thread 0, which leaves by rewriting its interrupt frame.
    if (thread_current_id() != 0) exit_current_process(status);

    unsigned long own_id = thread_current_process_id();
    user_task_exit_status = status;
    user_task_active = false;
    thread_terminate_users();
    end_other_processes(own_id);

    frame->eax = static_cast<unsigned long>(status);
    // The interrupt return now lands in the trampoline instead of the program. With the kernel
    // code selector in the frame the return stays in ring 0, so the processor does not reload the
    // stack pointer from it.
    frame->eip = reinterpret_cast<unsigned long>(&user_mode_exit_trampoline);
    frame->cs = KERNEL_CODE_SELECTOR;
    frame->eflags = TRAMPOLINE_EFLAGS;
    if (find_process_space(own_id)) process_finish(own_id);
}

void user_mode_handle_exception(Registers* frame) {
    if (frame == nullptr || !user_task_active) lib::panic("Unexpected exception from Ring 3");
    _kprintf("[Ring3] Hata: vector=%d error=0x%x eip=0x%x\n", frame->int_no, frame->err_code, frame->eip);
    // The low byte of the vector is added to the base and negated: a page fault, vector 14, gives
    // -(128 + 14) = -142.
    int status = -static_cast<int>(PAGE_FAULT_STATUS_BASE + (frame->int_no & 0xFF));

    int self = thread_current_id();
    unsigned long pid = thread_current_process_id();
    if (thread_current_is_user() && self > 0 && pid != 0) {
        // A fault in the main thread ends the process, one in an extra thread ends only that
        // thread. Neither call returns, so user_mode_exit below is reached by thread 0 or by a
        // thread without a user process.
        if (process_main_thread_id(pid) == static_cast<unsigned long>(self)) exit_current_process(status);
        user_mode_thread_exit();
    }
    user_mode_exit(frame, status);
}

// ---- User heap ----

int user_mode_heap_alloc(unsigned long size, unsigned long alignment) {
    UserProcessSpace* space = heap_caller_space();
    if (!space) return ERROR_INVALID_ARGUMENT;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > HEAP_MAX_ALIGNMENT)
        return ERROR_INVALID_ARGUMENT;
    // A size above the window is refused before rounding, so align_up cannot overflow. The table
    // has a fixed number of entries, so many small blocks can exhaust it while memory is left.
    if (size > USER_HEAP_BYTES || space->heap_allocation_count >= USER_HEAP_ALLOCATION_COUNT)
        return ERROR_NO_MEMORY;

    if (alignment < HEAP_GRANULE) alignment = HEAP_GRANULE;
    // A request for 0 bytes still gets a block of its own, 16 bytes long, so each live block has a
    // distinct address that can be freed.
    size = size == 0 ? HEAP_GRANULE : align_up(size, HEAP_GRANULE);

    // First fit over the entries sorted by offset.
    UserProcessSpace::HeapAllocation* entries = space->heap_allocations;
    unsigned long count = space->heap_allocation_count;
    unsigned long cursor = 0;
    unsigned long position = count;
    for (unsigned long i = 0; i < count; ++i) {
        // Aligning inside the loop makes the gap count only from the first usable address: after a
        // block ending at 48, a request aligned to 64 measures from 64, not from 48.
        cursor = align_up(cursor, alignment);
        if (entries[i].offset >= cursor && entries[i].offset - cursor >= size) {
            position = i;
            break;
        }
        cursor = entries[i].offset + entries[i].size;
    }
    cursor = align_up(cursor, alignment);
    if (cursor > USER_HEAP_BYTES || USER_HEAP_BYTES - cursor < size) return ERROR_NO_MEMORY;

    unsigned long first = cursor / PAGE;
    unsigned long last = (cursor + size - 1) / PAGE;
    {
        smp::NewMappingBatch batch;
        for (unsigned long page = first; page <= last; ++page) {
            if (space->heap_page_refs[page] != 0) continue;
            if (map_user_page(space, USER_HEAP_ADDRESS + page * PAGE, USER_PAGE_FLAGS, nullptr)) continue;
            // Undo skips pages with a count, which belong to other blocks. The counts of this
            // request have not been raised yet.
            for (unsigned long undo = first; undo < page; ++undo) {
                if (space->heap_page_refs[undo] == 0) unmap_user_page(space, USER_HEAP_ADDRESS + undo * PAGE);
            }
            return ERROR_NO_MEMORY;
        }
    }
    for (unsigned long page = first; page <= last; ++page) ++space->heap_page_refs[page];

    // Entries move from the end downwards so that none is overwritten before it has been copied,
    // and the table stays sorted.
    for (unsigned long i = count; i > position; --i) entries[i] = entries[i - 1];
    entries[position] = {cursor, size};
    ++space->heap_allocation_count;

    memset(reinterpret_cast<void*>(USER_HEAP_ADDRESS + cursor), 0, size);
    return static_cast<int>(USER_HEAP_ADDRESS + cursor);
}

int user_mode_heap_free(unsigned long address) {
    UserProcessSpace* space = heap_caller_space();
    if (!space) return ERROR_INVALID_ARGUMENT;
    if (address == 0) return 0;
    if (address < USER_HEAP_ADDRESS || address > HEAP_LAST_ADDRESS) return ERROR_BAD_ADDRESS;

    UserProcessSpace::HeapAllocation* entries = space->heap_allocations;
    unsigned long count = space->heap_allocation_count;
    unsigned long offset = address - USER_HEAP_ADDRESS;
    // Only the exact start of a block matches; an address inside one is refused, as is a block
    // that was already freed.
    unsigned long index = 0;
    while (index < count && entries[index].offset != offset) ++index;
    if (index == count) return ERROR_INVALID_ARGUMENT;

    unsigned long first = offset / PAGE;
    unsigned long last = (offset + entries[index].size - 1) / PAGE;
    for (unsigned long page = first; page <= last; ++page) {
        // A page goes only when its last block does. After blocks at offsets 0 and 16 share page
        // 0, freeing one lowers the count from 2 to 1 and the page stays.
        if (--space->heap_page_refs[page] == 0) unmap_user_page(space, USER_HEAP_ADDRESS + page * PAGE);
    }
    for (unsigned long i = index; i + 1 < count; ++i) entries[i] = entries[i + 1];
    --space->heap_allocation_count;
    return 0;
}

// ---- Terminal and standard streams ----

int user_mode_terminal_attach() {
    UserProcessSpace* space = current_space();
    if (!space) return ERROR_INVALID_ARGUMENT;
    space->is_terminal = true;
    // Naming itself as its terminal has two effects: programs it spawns from now on inherit this
    // id, and its own stream writes go into its own output ring.
    space->terminal_id = space->process_id;
    return 0;
}

int user_mode_terminal_read(char* buffer, unsigned long length) {
    UserProcessSpace* space = current_space();
    if (!space || !space->is_terminal) return ERROR_BAD_HANDLE;
    // Returns 0 when no output is waiting; the call does not block.
    return static_cast<int>(ring_take(space->output, TERMINAL_OUTPUT_BYTES, space->output_head,
                                      space->output_count, buffer, length));
}

int user_mode_terminal_send(unsigned long process_id, const char* buffer, unsigned long length) {
    UserProcessSpace* space = current_space();
    UserProcessSpace* target = find_process_space(process_id);
    // A terminal may write only to processes attached to it, and not to itself, although its own
    // terminal id would match.
    if (!space || !space->is_terminal || !target || target->terminal_id != space->process_id || target == space)
        return ERROR_NOT_PERMITTED;
    if (length == 0) {
        // An empty send marks the end of input. Bytes already in the ring can still be read, but
        // later sends are refused.
        target->input_closed = true;
        return 0;
    }
    if (target->input_closed) return ERROR_BROKEN_PIPE;
    // All or nothing: with 10 bytes free, a send of 11 stores none and has to be repeated. The
    // ring_put below therefore always has room for the full length.
    if (TERMINAL_INPUT_BYTES - target->input_count < length) return ERROR_TRY_AGAIN;
    ring_put(target->input, TERMINAL_INPUT_BYTES, target->input_head, target->input_count, buffer, length);
    return static_cast<int>(length);
}

int user_mode_terminal_interrupt(unsigned long process_id) {
    UserProcessSpace* target = find_process_space(process_id);
    if (!target) return ERROR_NO_ENTRY;
    UserProcessSpace* space = current_space();
    if (!space || !space->is_terminal || target == space || target->terminal_id != space->process_id ||
        target->is_terminal)
        return ERROR_NOT_PERMITTED;
    unsigned long caller_id = space->process_id;

    // The target and its descendants on this terminal, breadth first.
    unsigned long listed = 0;
    interrupt_targets[listed++] = process_id;
    for (unsigned long at = 0; at < listed; ++at) {
        abi::ProcessInfo info;
        // Nothing ends during this search, so the running index over live processes stays steady.
        // When the list is full the search stops and further descendants are left out.
        for (unsigned long n = 0; listed < MAX_INTERRUPT_TARGETS && process_get_info(n, &info); ++n) {
            if (info.parent_id != interrupt_targets[at] || info.id == caller_id) continue;
            UserProcessSpace* child = find_process_space(info.id);
            if (!child || child->is_terminal || child->terminal_id != caller_id) continue;
            // An id already listed is not added twice, which also keeps the walk finite.
            if (in_list(interrupt_targets, listed, info.id)) continue;
            interrupt_targets[listed++] = info.id;
        }
    }

    // The most recently added first, the target last.
    while (listed > 0) {
        // Parents are listed before their children, so working backwards ends children first: a
        // target 5 with child 6 and grandchild 7 is listed as 5, 6, 7 and ended as 7, 6, 5.
        unsigned long id = interrupt_targets[--listed];
        process_finish(id);
        UserProcessSpace* victim = find_process_space(id);
        if (victim) cleanup_process_space(victim, false);
    }
    // Ending a process that had the focus passes it to an heir, so it is handed to the terminal
    // explicitly once all are gone.
    process_set_input_focus(caller_id);
    return 0;
}

int user_mode_stream_write(const char* buffer, unsigned long length) {
    UserProcessSpace* space = current_space();
    if (!space) return ERROR_BAD_HANDLE;
    if (space->terminal_id == 0) {
        for (unsigned long i = 0; i < length; ++i) lib::kernel_log_write_char(buffer[i]);
        return static_cast<int>(length);
    }
    UserProcessSpace* terminal = find_process_space(space->terminal_id);
    if (!terminal || !terminal->is_terminal) return ERROR_BROKEN_PIPE;
    unsigned long put = ring_put(terminal->output, TERMINAL_OUTPUT_BYTES, terminal->output_head,
                                 terminal->output_count, buffer, length);
    // A full ring asks the caller to try again, while a partly free one takes what fits and
    // returns the shorter count. This differs from user_mode_terminal_send, which does not split a
    // message.
    if (put == 0 && length != 0) return ERROR_TRY_AGAIN;
    return static_cast<int>(put);
}

int user_mode_stream_read(char* buffer, unsigned long length) {
    UserProcessSpace* space = current_space();
    if (!space) return ERROR_BAD_HANDLE;
    if (length == 0) return 0;
    // The ring is emptied before the closed flag is looked at, so input sent before the end mark
    // is not lost.
    unsigned long taken = ring_take(space->input, TERMINAL_INPUT_BYTES, space->input_head, space->input_count,
                                    buffer, length);
    if (taken > 0) return static_cast<int>(taken);
    // 0 means end of input: the terminal closed it, has gone, or there never was one, since id 0
    // finds no space. Otherwise more may come and the caller should try again.
    if (space->input_closed || !find_process_space(space->terminal_id)) return 0;
    return ERROR_TRY_AGAIN;
}

bool user_mode_has_terminal() {
    UserProcessSpace* space = current_space();
    return space && space->terminal_id != 0;
}

unsigned long user_mode_terminal_owner(unsigned long process_id) {
    UserProcessSpace* space = find_process_space(process_id);
    if (!space) return 0;
    UserProcessSpace* terminal = find_process_space(space->terminal_id);
    // The stored id can outlive its terminal, so it is returned only if that process still has a
    // space and is a terminal.
    return terminal && terminal->is_terminal ? space->terminal_id : 0;
}

}  // namespace kernel
