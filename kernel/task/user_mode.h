// User mode: user address spaces and flat image loading, entering and
// leaving ring 3, ring-3 faults, the per-process user heap, and terminal
// attachment with the standard streams.
//
// Every user process owns one UserProcessSpace: its page directory (one of
// 1024 slots at 0x00C00000), the user pages it has mapped, its heap
// bookkeeping and its terminal rings. All processes share the fixed layout
// below above 1 GiB; the first gigabyte is the kernel's and is shared.
//
// Everything here runs under the kernel lock (system calls, exceptions) or on
// the boot path before the other processors are released.
#pragma once

#include "interrupts/isr.h"

namespace mem {
class Vmm;
}
namespace device {
class FrameBuffer;
}

namespace kernel {

// User layout; programs are linked for these values.
constexpr unsigned long USER_PAGE_DIRECTORY_INDEX = 256;
constexpr unsigned long USER_CODE_ADDRESS = 0x40000000;
constexpr unsigned long USER_CODE_MAX_PAGES = 64;
constexpr unsigned long USER_CODE_MAX_SIZE = 0x40000;
constexpr unsigned long USER_STACK_ADDRESS = 0x40041000;
constexpr unsigned long USER_STACK_PAGES = 32;
constexpr unsigned long USER_STACK_TOP = 0x40060FF0;
constexpr unsigned long USER_THREAD_STACK_BASE = 0x40062000;
constexpr unsigned long USER_THREAD_STACK_PAGES = 8;
constexpr unsigned long USER_THREAD_STACK_BYTES = 0x8000;
constexpr unsigned long USER_THREAD_STACK_COUNT = 499;
constexpr unsigned long USER_HEAP_ADDRESS = 0x41000000;
constexpr unsigned long USER_HEAP_BYTES = 0x2000000;
constexpr unsigned long USER_HEAP_PAGES = 8192;
constexpr unsigned long USER_HEAP_ALLOCATION_COUNT = 1024;
constexpr unsigned long PROCESS_DIRECTORY_SLOTS = 1024;
constexpr unsigned long RING0_INTERRUPT_STACK_SIZE = 0x4000;

// Physical (and identity-mapped) area of the process page directories.
constexpr unsigned long USER_DIRECTORY_AREA = 0x00C00000;
// Terminal rings.
constexpr unsigned long TERMINAL_OUTPUT_BYTES = 8192;
constexpr unsigned long TERMINAL_INPUT_BYTES = 512;

// One user address space with the process's heap and terminal state.
struct UserProcessSpace {
    // One heap block, relative to USER_HEAP_ADDRESS; size is a multiple of 16.
    struct HeapAllocation {
        unsigned long offset;
        unsigned long size;
    };

    unsigned long terminal_id;  // terminal of the standard streams; 0 = none
    bool is_terminal;           // attached itself as a terminal
    char output[TERMINAL_OUTPUT_BYTES];
    unsigned long output_head, output_count;
    char input[TERMINAL_INPUT_BYTES];
    unsigned long input_head, input_count;
    bool input_closed;          // end of input was signalled
    bool in_use;
    unsigned long directory_slot;
    unsigned long process_id;   // 0 until bound to a process
    unsigned long page_directory;
    unsigned long code_pages;
    bool thread_stack_used[USER_THREAD_STACK_COUNT];
    unsigned long heap_allocation_count;
    HeapAllocation heap_allocations[USER_HEAP_ALLOCATION_COUNT];
    unsigned short heap_page_refs[USER_HEAP_PAGES];
    UserProcessSpace* next;
};

// ---- Address spaces ----

// Takes the lowest free directory slot and a zeroed record, pushed at the
// head of the list of spaces; the directory page itself is not filled yet.
// Null if all 1024 slots are taken or the kernel heap is exhausted.
UserProcessSpace* reserve_process_space();
// The live space bound to `process_id`, or null.
UserProcessSpace* find_process_space(unsigned long process_id);
// Fills the directory page: kernel entries 0..1022 copied without the user
// bit and bit 9, entry 1023 mapping the directory itself.
void prepare_user_page_directory(UserProcessSpace* space);
// Maps a fresh zeroed frame at `virtual_address` in the space (flags as for
// mem::Vmm::add_page_to_pd; callers pass 6). The frame address goes to
// `physical_out` when it is not null. CR3 is restored afterwards.
bool map_user_page(UserProcessSpace* space, unsigned long virtual_address, int flags,
                   unsigned long* physical_out);
// Unmaps a page of the space and releases its frame; nothing if unmapped.
void unmap_user_page(UserProcessSpace* space, unsigned long virtual_address);
// Unmaps every thread-stack slot in use and clears its flag.
void release_process_thread_stacks(UserProcessSpace* space);
// Tears the space down inside a processor rendezvous: every user page and
// user page table freed, the directory page zeroed, the record unlinked and
// freed. CR3 ends as the kernel directory if `switch_to_kernel_directory`,
// else as it was. Nothing unless the space is in use.
void cleanup_process_space(UserProcessSpace* space, bool switch_to_kernel_directory);
// Prepares the directory, maps the image (1..USER_CODE_MAX_SIZE bytes) at
// USER_CODE_ADDRESS and the 32-page main stack, copies the image and makes
// the code pages read-only for ring 3. False on any failure; the caller
// tears the partial space down.
bool load_flat_image(UserProcessSpace* space, const void* image, unsigned long size);

// ---- Ring 3 ----

// Stores the paging manager, sets this processor's ring-0 stack to the
// interrupt stack of thread 0 and sets up the call interface. Always true.
bool user_mode_initialize(mem::Vmm& vmm, device::FrameBuffer* framebuffer);
// End of the ring-0 interrupt stack used by thread 0.
unsigned long user_mode_kernel_stack_top();
// The first user program is running (and with it the user task).
bool user_mode_is_active();
// Runs `image` as the first user process on the calling thread (thread 0)
// and returns its exit status when it ends; -22 for bad arguments or an
// active user task, -12 if it cannot be set up.
int user_mode_run_program(const void* image, unsigned long size);
// user_mode_run_program on the desktop image embedded in the kernel.
int user_mode_run_desktop();
// Spawns the program file at `path` as a child of the calling user process;
// the new process id, or -22, -2, -21, -12 (see the call interface).
int user_mode_spawn_process(const char* path, const char* name);
// New thread of the calling process running entry(first_argument,
// second_argument) on its own 32 KiB stack slot; the thread index, -14 if
// entry or first_argument is not user memory (or no user task), -12 if no
// slot or memory.
int user_mode_create_thread(unsigned long entry, unsigned long first_argument,
                            unsigned long second_argument, const char* name);
// Ends the calling thread (the whole process for its main thread).
[[noreturn]] void user_mode_thread_exit();
// Ends the calling process: windows, files, other threads, address space.
[[noreturn]] void exit_current_process(int status);
// The exit call and the fault path: a spawned process ends; for thread 0 the
// whole user task ends and `frame` is rewritten to resume in the kernel flow
// that started it, which then receives `status`.
void user_mode_exit(Registers* frame, int status);
// A processor exception (vector 0..31) raised by ring-3 code: logged, and the
// faulting thread or process ends with status -128 - vector. With no user
// task running it is a kernel panic ("Unexpected exception from Ring 3").
void user_mode_handle_exception(Registers* frame);

// ---- User heap (calls 42, 43) ----

// A zero-filled block of the calling process's heap: its user address, or
// -22 (no user caller, bad alignment) / -12 (too large, full, no memory).
int user_mode_heap_alloc(unsigned long size, unsigned long alignment);
// Frees the block starting at `address`: 0 (also for address 0), -14 outside
// the heap window, -22 if it is not the start of a live block.
int user_mode_heap_free(unsigned long address);

// ---- Terminal and standard streams (calls 1, 2, 44, 45, 46, 50) ----
// Buffers are user memory already validated by the call layer.

// Makes the caller a terminal attached to itself; 0, or -22 without a space.
int user_mode_terminal_attach();
// Takes up to `length` bytes of the caller's output ring; -9 if the caller is
// not a terminal (or has no space).
int user_mode_terminal_read(char* buffer, unsigned long length);
// Sends input to a program of the calling terminal; `length` (all or
// nothing), 0 = end of input; -13, -32, -11.
int user_mode_terminal_send(unsigned long process_id, const char* buffer, unsigned long length);
// Ends a program of the calling terminal and its descendants on the same
// terminal; 0, -2 (no space), -13 (not allowed).
int user_mode_terminal_interrupt(unsigned long process_id);
// Standard output: to the terminal's output ring or, without a terminal, to
// the kernel log; bytes accepted, -9, -32, -11.
int user_mode_stream_write(const char* buffer, unsigned long length);
// Standard input from the terminal; bytes read, 0 at end of input, -11 when
// empty but open, -9 without a space.
int user_mode_stream_read(char* buffer, unsigned long length);
// The caller has a space attached to a terminal.
bool user_mode_has_terminal();
// The terminal process of `process_id`, or 0 if it has none (or it is gone).
unsigned long user_mode_terminal_owner(unsigned long process_id);

}  // namespace kernel

extern "C" {
// Saved context of the kernel flow that entered ring 3 (user_mode.S).
extern unsigned long dided_user_saved_kernel_esp;
extern unsigned long dided_user_saved_kernel_eflags;
extern unsigned long dided_user_saved_kernel_cr3;
// Bounds of the embedded desktop image (user_desktop.S).
extern const unsigned char dided_user_desktop_start[];
extern const unsigned char dided_user_desktop_end[];
// Enters ring 3 at `entry` with the given stack and page directory; comes
// back (through user_mode_exit_trampoline) when the user task ends.
void user_mode_enter(unsigned long entry, unsigned long user_stack_pointer, unsigned long page_directory);
// Target of the rewritten exit frame: restores the context saved by
// user_mode_enter and returns from it.
void user_mode_exit_trampoline();
}
