// Threads: the thread and process tables, the scheduler and its blocking
// primitives (yield, sleep, input wait, exit), the idle threads and the
// information records handed to user programs.
//
// A thread's id is its slot index in the thread table. Each thread record is
// one heap block: the Thread fields followed directly by its kernel stack.
// Records are never freed, only reused. Everything here runs under the kernel
// lock or with interrupts disabled on the boot path.
#pragma once

#include "abi/records.h"
#include "interrupts/isr.h"

namespace kernel {

// Kernel stack of every thread record, directly after the Thread fields.
constexpr unsigned long STACK_SIZE = 8192;
// "No thread": a free entry of the current-thread table, a process without
// a main thread.
constexpr unsigned long NO_THREAD = 0xFFFFFFFF;

// Thread states; the values are part of the call interface (ThreadInfo).
constexpr unsigned char THREAD_FREE = 0;
constexpr unsigned char THREAD_READY = 1;
constexpr unsigned char THREAD_RUNNING = 2;
constexpr unsigned char THREAD_SLEEPING = 3;
constexpr unsigned char THREAD_DEAD = 4;
constexpr unsigned char THREAD_WAITING_INPUT = 5;

using ThreadEntry = void (*)(void*);

struct Process;

// One thread. alignas keeps the kernel stack that follows 16-byte aligned.
struct alignas(16) Thread {
    Registers* saved_frame;          // frame to resume with; null if never switched away
    ThreadEntry entry;               // body of a kernel thread
    void* argument;                  // passed to entry
    unsigned long id;                // own slot index
    unsigned long process_id;        // owning process, 0 for kernel threads
    unsigned long page_directory;    // CR3 to load when it runs
    unsigned long kernel_stack_top;  // ring-0 stack for the TSS; 0 = leave the TSS alone
    unsigned long wake_tick;         // sleep / input time-out deadline; 0 = none for input
    unsigned long run_ticks;         // ticks charged while running
    unsigned long user_stack_base;   // lowest user stack address, 0 for kernel threads
    unsigned long user_stack_pages;  // 4 KiB pages of that user stack
    unsigned char state;             // THREAD_*
    unsigned long cpu;               // idle thread: the processor it belongs to
    bool is_idle;
    bool is_user;
    bool waiting_for_input;
    char name[24];
    Process* process;                // last record found for process_id; checked on use
};

struct UserProcessSpace;

// One process: the record that owns its address space (and through it the
// heap and terminal rings), its open files and its window; its threads carry
// its id. Everything a process holds is reached from here and released from
// here when it ends (process_finish, process_tear_down).
struct Process {
    unsigned long id;           // never 0
    unsigned long parent_id;    // 0 for the first user process
    unsigned long main_thread;  // thread index, NO_THREAD until set
    bool active;                // the slot holds a live process
    bool minimized;             // its window is minimized
    char name[24];
    UserProcessSpace* space;    // its address space, null until bound
    unsigned long open_files;   // bit i: open-file entry i (descriptor 3 + i) is its own
    unsigned long window_slot;  // its record in the window table + 1; 0 = no window
};

// A growable table of records that are never freed or moved: only the pointer
// array grows (capacity 8, then doubling). `count` is one more than the highest
// index ever ensured; iteration runs from 0 to count.
template <typename Record, unsigned long TRAILING_BYTES>
struct SlotTable {
    Record** items = nullptr;
    unsigned long capacity = 0;
    unsigned long count = 0;

    // Makes `index` usable: grows the pointer array if needed and allocates a
    // zero-filled record (plus TRAILING_BYTES) for a slot never used. False for
    // 0xFFFFFFFF, on size overflow or when the heap is exhausted; a failed
    // growth leaves the table unchanged.
    bool ensure_slot(unsigned long index);
    // index < count and the slot has a record.
    bool has(unsigned long index) const { return index < count && items[index] != nullptr; }
    // The record pointer, unchecked.
    Record* operator[](unsigned long index) const { return items[index]; }
};

// Thread records carry their kernel stack.
struct ThreadTable : SlotTable<Thread, STACK_SIZE> {};
struct ProcessTable : SlotTable<Process, 0> {};

// Whether a new thread may be placed in thread slot `index`: no record, a free
// record, or a dead one that no processor still has as its current thread.
bool slot_available(unsigned long index);
// Stores up to 23 characters of `name`; a null or empty name gives
// "Kullanici thread" for a user thread (is_user set first), else "Kernel thread".
void set_name(Thread& thread, const char* name);
// Fills `info` for a live thread (not free, not dead); false otherwise.
bool thread_get_info(unsigned long index, abi::ThreadInfo* info);
// Fills `info` for the index-th live process (counting live ones from 0).
bool process_get_info(unsigned long index, abi::ProcessInfo* info);
// Threads whose state is neither free nor dead.
unsigned long thread_active_count();
// Number of thread slots (the bound for thread indices).
unsigned long thread_slot_count();
// Process slots holding a live process.
unsigned long process_active_count();

// Makes the boot flow thread 0 ("Kernel ana") with ring-0 stack
// `kernel_stack_top` and creates the boot processor's idle thread in slot 1.
// False if already initialized, the stack top is 0 or memory is short.
bool thread_system_initialize(unsigned long kernel_stack_top);
// New kernel thread running entry(argument) with the kernel lock held; its
// index, -22 if not initialized or entry is null, -12 if no slot can be made.
int thread_create(ThreadEntry entry, void* argument);
// New ring-3 thread of `process_id` entered at `entry` with the given user
// stack and page directory; its index (2 or above), -22 if not initialized or
// any of the first five arguments is 0, -12 if no slot can be made.
int thread_create_user(unsigned long entry, unsigned long user_stack_top,
                       unsigned long user_stack_base, unsigned long user_stack_pages,
                       unsigned long page_directory, unsigned long process_id,
                       const char* name);
// One scheduling pass, called with the kernel lock held from interrupt
// context: `from_timer` for timer ticks, false for the yield vector and the
// park handler. Returns the frame to resume, possibly another thread's.
Registers* thread_schedule(Registers* frame, bool from_timer);
// Turns the calling application processor's start-up flow into its idle
// thread ("Bos bekleme") running on `kernel_stack_top`. False on failure.
bool thread_attach_cpu(unsigned long kernel_stack_top);

// Gives up the processor (and the whole kernel lock depth) until the scheduler
// resumes this thread. A graphics frame the caller holds is ended (composed)
// first, so a yield, sleep or beep inside a frame really gives the processor
// up; its later end-frame call finds no frame.
void thread_yield();
// Sleeps for `ticks` timer ticks (100 Hz); 0 is a plain yield.
void thread_sleep(unsigned long ticks);
// Blocks until input waiters are woken or, if `timeout_ticks` is not 0, until
// that many ticks have passed.
void thread_wait_for_input(unsigned long timeout_ticks);
// Makes every thread waiting for input ready.
void thread_wake_input_waiters();
// Sets the current thread's input-wait flag.
void thread_set_waiting_for_input(bool waiting);
// Ends the current thread (thread 0 is never marked dead); does not return.
[[noreturn]] void thread_exit();
// Body of every idle thread: drops the kernel lock and halts for ever.
void idle_thread(void* unused);

// The current thread's index, -1 before initialization or if there is none.
int thread_current_id();
// The calling processor runs its idle thread.
bool thread_current_is_idle();
// The current thread has not been marked dead (true when there is none).
bool thread_current_is_alive();
// Switches to a different thread since boot.
unsigned long thread_switch_count();
// Timer ticks since boot.
unsigned long thread_tick_count();

// ---- Processes ----
// Process ids start at 1 and are never reused (until the counter wraps,
// skipping 0). Lookups by id consider live (active) records only.

// New live process record (no space, files or window): its id, or 0 if the
// thread system is not initialized or no slot can be made.
unsigned long process_create(const char* name, unsigned long parent_id);
// The record of the live process `process_id`, or null (also for 0).
Process* process_find(unsigned long process_id);
// The record of the current thread's live process, or null (no current
// thread, a kernel thread, or its process has ended). Found through the
// thread's own link to the record, without a table search when it holds.
Process* process_current();
// New process (parent 0) whose main thread is the calling thread; it takes
// the input focus without waking input waiters. Its id, or 0.
unsigned long process_start(const char* name);
// Binds `space` to the live process `process_id`: the record owns it and
// the space names the process. False (nothing changed) if there is no such
// process or either side is already bound.
bool process_bind_space(unsigned long process_id, UserProcessSpace* space);
// The space of the live process `process_id`, or null.
UserProcessSpace* process_space(unsigned long process_id);
// Clears the link between `space` and the record (live or ended) it is
// bound to, through the space's own link to it.
void process_unbind_space(UserProcessSpace* space);
// The id of a live process other than `keep_id` that owns a space, 0 if
// there is none.
unsigned long process_other_with_space(unsigned long keep_id);
// The name of the live process `process_id`, or null.
const char* process_name(unsigned long process_id);
// Sets the main thread of the live process `process_id`.
void process_set_main_thread(unsigned long process_id, unsigned long thread);
// Main thread index of the live process, NO_THREAD if there is none.
unsigned long process_main_thread_id(unsigned long process_id);
// Ends a live process: its window and open files go (through its record),
// its user threads other than the calling processor's current thread are
// marked dead, the focus passes to its heir if it had it, and the record
// becomes inactive. The address space is not touched. Nothing for id 0;
// for an id without a live record only the thread marking.
void process_finish(unsigned long process_id);
// Gives the input focus to `process_id` (0 clears it) and wakes input
// waiters; an id that names no live process changes nothing.
void process_set_input_focus(unsigned long process_id);
// Id of the process with the input focus, 0 for none.
unsigned long process_input_focus();
// Minimizes a live process: window hidden, focus to its parent, waiters
// woken. False for 0 or an id that names no live process.
bool process_minimize(unsigned long process_id);
// Whether the live process is minimized (false if there is none).
bool process_is_minimized(unsigned long process_id);
// Restores and focuses `target_id` (window shown and raised, focus given,
// waiters woken) if it is the caller itself or a child of the caller;
// false otherwise, with nothing changed.
bool process_focus(unsigned long caller_id, unsigned long target_id);

// ---- The current thread's role ----
// Each does nothing (or answers 0 / false) without a valid current thread.

unsigned long thread_current_process_id();
bool thread_current_is_user();
unsigned long thread_current_user_stack_base();
unsigned long thread_current_user_stack_pages();
// Renames the current thread with the set_name rule.
void thread_set_current_name(const char* name);
// Turns the current thread into a user thread of `process_id` with the given
// user stack; an empty name becomes "Kullanici thread".
void thread_set_current_user(unsigned long process_id, const char* name,
                             unsigned long stack_base, unsigned long stack_pages);
// Turns the current thread back into a kernel thread (process 0, no stack).
void thread_set_current_kernel(const char* name);
// Records `stack_top` as the current thread's ring-0 stack and loads it into
// this processor's TSS; nothing before initialization or for 0.
void thread_set_current_ring0_stack(unsigned long stack_top);
// Marks every user thread in slots 1 and up dead; thread 0 is left alone.
void thread_terminate_users();

}  // namespace kernel

// Initial eip of every kernel thread: takes the kernel lock, runs the
// thread's entry, then ends the thread.
extern "C" [[noreturn]] void thread_first_run();
// Raises the reschedule vector 0x81 (kernel/arch/i386/thread.S).
extern "C" void thread_raise_yield();
