// Threads: the thread and process tables, the round-robin scheduler over all
// processors, the blocking primitives, the idle threads, and process
// bookkeeping (ids, finishing, input focus, minimise) with the role switches
// of the current thread.
//
// A thread's context is the Registers frame that the interrupt stub pushed on
// its own kernel stack; switching means handing a different frame back to the
// stub. Every processor has a current thread (current_threads) and an idle
// thread tied to it; thread 0, the boot flow, only ever runs on processor 0.
#include "task/thread.h"

#include "arch/i386/cpu.h"
#include "lib/mem.h"
#include "interrupts/descriptortables.h"
#include "interrupts/timer.h"
#include "memory/alloc.h"
#include "smp/smp.h"
#include "task/address_space.h"
#include "syscalls/filesystem.h"
#include "syscalls/graphics.h"

namespace kernel {

namespace {

constexpr unsigned long INITIAL_EFLAGS = 0x202;  // interrupts enabled
constexpr unsigned long KERNEL_THREAD_VECTOR = 32;
// Largest capacity that may still be doubled. Twice this is 0x3FFFFFFE entries, and at 4 bytes per
// pointer 0xFFFFFFF8 bytes, which still fits 32 bits; one entry more would wrap the byte count to
// 0.
constexpr unsigned long MAX_DOUBLING_BASE = 0x1FFFFFFF;
// The NUL that copy_name adds is not counted, so a name field needs 24 bytes.
constexpr unsigned long NAME_LENGTH = 23;

ThreadTable threads;
ProcessTable processes;
// One entry per processor, NO_THREAD until it has a thread. Other processors read the entries too,
// to avoid running a thread twice or reusing a slot whose stack is still in use.
unsigned long current_threads[smp::MAX_CPUS];
bool initialized = false;
unsigned long switch_count = 0;
// Tick count at the last timer pass. Deadlines are compared with this value even when the pass
// comes from a yield.
unsigned long pit_ticks = 0;
// Process that has the input focus; 0 means nobody.
unsigned long focused_process_id = 0;
unsigned long next_process_id = 1;

unsigned long thread_slots() { return threads.count; }
unsigned long process_slots() { return processes.count; }

// The calling processor's entry of current_threads.
unsigned long& current_thread() { return current_threads[smp::current_cpu()]; }

// The current thread's record, or null if the processor has none.
Thread* current_record() {
    unsigned long index = current_thread();
    return threads.has(index) ? threads[index] : nullptr;
}

// The live process with id `process_id`, or null (also for id 0).
Process* find_process(unsigned long process_id) {
    if (process_id == 0) return nullptr;
    for (unsigned long i = 0; i < process_slots(); ++i) {
        if (processes.has(i) && processes[i]->active && processes[i]->id == process_id) return processes[i];
    }
    return nullptr;
}

// Who receives the input focus that a process gives up (it ends or is
// minimised, its window already gone from sight): the owner of the
// front-most visible window, so that keys reach what the user sees on top;
// without one the parent while it lives (0 for a process without one). A
// parent that has already ended can take no input, so the focus goes to the
// process of thread 0, the first user process, if it lives, else to nobody.
unsigned long focus_heir(unsigned long parent_id) {
    // process_finish calls this while the ending process is still marked active. It is not chosen
    // as the front window's owner because its window was removed before.
    const unsigned long front = syscall_window_front();
    if (front != 0 && find_process(front)) return front;
    if (parent_id == 0 || find_process(parent_id)) return parent_id;
    unsigned long first = threads.has(0) ? threads[0]->process_id : 0;
    return find_process(first) ? first : 0;
}

// Hands out the next process id, never 0.
unsigned long allocate_process_id() {
    unsigned long id = next_process_id++;
    // After id 0xFFFFFFFF the counter wraps to 0, which stands for "no process" everywhere here,
    // so the next id handed out is 1.
    if (id == 0) id = next_process_id++;
    return id;
}

// Wrap-around safe "now has reached deadline".
bool tick_reached(unsigned long now, unsigned long deadline) {
    // The signed difference works while the two values are less than 2^31 ticks apart. With
    // deadline 0xFFFFFFFE and now 5 the difference is 7, so it is reached; with the values swapped
    // it is -7, so it is not.
    return static_cast<long>(now - deadline) >= 0;
}

bool is_live(const Thread& thread) {
    return thread.state != THREAD_FREE && thread.state != THREAD_DEAD;
}

// Whether thread k is the current thread of a processor other than p.
bool running_elsewhere(unsigned long k, unsigned long p) {
    for (unsigned long q = 0; q < smp::MAX_CPUS; ++q) {
        if (q != p && current_threads[q] == k) return true;
    }
    return false;
}

// The next thread for processor p after c (< thread_slots()), c itself last:
// first any ready ordinary thread that no other processor runs (thread 0 only
// on processor 0), else p's own ready idle thread. NO_THREAD if none.
unsigned long find_next(unsigned long c) {
    unsigned long n = thread_slots();
    if (n == 0) return NO_THREAD;
    unsigned long p = smp::current_cpu();
    // Starting one past c gives the round robin. With n = 4 and c = 2 the order is 3, 0, 1, 2, so
    // the current thread goes on only if no other qualifies.
    for (unsigned long i = 1; i <= n; ++i) {
        unsigned long k = (c + i) % n;
        if (!threads.has(k)) continue;
        const Thread& t = *threads[k];
        if (t.state == THREAD_READY && !running_elsewhere(k, p) && !t.is_idle && (k != 0 || p == 0))
            return k;
    }
    // Idle threads get a pass of their own, so one is chosen only when no ordinary thread can run
    // on this processor.
    for (unsigned long i = 1; i <= n; ++i) {
        unsigned long k = (c + i) % n;
        if (!threads.has(k)) continue;
        const Thread& t = *threads[k];
        if (t.state == THREAD_READY && t.is_idle && t.cpu == p) return k;
    }
    return NO_THREAD;
}

// First slot from `first` upward where a new thread may go: past the end of
// the table or available.
unsigned long find_thread_slot(unsigned long first) {
    // Without a free slot the result equals the table's count, and ensure_slot then extends the
    // table by that entry.
    unsigned long index = first;
    while (index < thread_slots() && !slot_available(index)) ++index;
    return index;
}

// Copies at most NAME_LENGTH characters and a NUL; returns the number copied.
unsigned long copy_name(char* destination, const char* source) {
    unsigned long length = 0;
    // A null source gives an empty name and the result 0, which set_name takes as its cue for the
    // default name.
    if (source) {
        while (length < NAME_LENGTH && source[length] != '\0') {
            destination[length] = source[length];
            ++length;
        }
    }
    destination[length] = '\0';
    return length;
}

// Disables interrupts for a scope and restores the previous flag on exit.
class InterruptsOff {
public:
    InterruptsOff() : were_enabled_((read_eflags() & EFLAGS_IF) != 0) { disable_interrupt(); }
    ~InterruptsOff() {
        if (were_enabled_) enable_interrupt();
    }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    bool were_enabled_;
};

unsigned long stack_top_of(const Thread& thread) {
    // The kernel stack lies right behind the Thread header in the same allocation (the table's
    // TRAILING_BYTES), so its top is the end of that block. A reused slot therefore reuses the
    // stack as well.
    return reinterpret_cast<unsigned long>(&thread) + sizeof(Thread) + STACK_SIZE;
}

// Rewrites every header field of a new thread in slot `index` and places its
// initial frame at the top of its kernel stack; the caller fills in the rest.
Registers& prepare_thread(Thread& thread, unsigned long index) {
    unsigned long top = stack_top_of(thread);
    auto* frame = reinterpret_cast<Registers*>(top - sizeof(Registers));
    // The stack may hold data of the slot's former thread; clearing the frame gives every register
    // the caller does not set a defined start value of 0.
    memset(frame, 0, sizeof(Registers));
    thread.saved_frame = frame;
    thread.entry = nullptr;
    thread.argument = nullptr;
    thread.id = index;
    thread.process_id = 0;
    // The creator's page directory is the default, which suits kernel threads; thread_create_user
    // replaces it.
    thread.page_directory = read_cr3();
    thread.kernel_stack_top = top;
    thread.wake_tick = 0;
    thread.run_ticks = 0;
    thread.user_stack_base = 0;
    thread.user_stack_pages = 0;
    // The thread stays unschedulable until the caller has filled in the rest and sets
    // THREAD_READY.
    thread.state = THREAD_FREE;
    thread.cpu = 0;
    thread.is_idle = false;
    thread.is_user = false;
    thread.waiting_for_input = false;
    thread.name[0] = '\0';
    return *frame;
}

void set_segments(Registers& frame, unsigned long selector) {
    frame.gs = frame.fs = frame.es = frame.ds = selector;
}

// Body of a kernel thread on its own stack, entered from thread_first_run.
[[noreturn]] void run_thread() {
    // A new thread starts without the kernel lock, so it takes it before it reads the thread
    // table.
    smp::kernel_enter();
    Thread* self = current_record();
    // An entry function that returns continues into thread_exit, because the initial stack holds
    // no caller to return to.
    if (self && self->entry) self->entry(self->argument);
    thread_exit();
}

}  // namespace

// Makes entry `index` usable by growing the pointer array and allocating the record if needed. On
// failure no existing record is lost and `count` is unchanged. Only pointers move when the array
// grows, so references to records, and the stacks behind threads, stay valid.
template <typename Record, unsigned long TRAILING_BYTES>
bool SlotTable<Record, TRAILING_BYTES>::ensure_slot(unsigned long index) {
    // For this index, index + 1 would wrap `count` to 0.
    if (index == 0xFFFFFFFF) return false;
    if (index >= capacity) {
        unsigned long grown = capacity == 0 ? 8 : capacity;
        // Doubles until the index fits: index 8 with capacity 8 gives 16, index 20 gives 32.
        while (grown <= index) {
            if (grown > MAX_DOUBLING_BASE) return false;
            grown *= 2;
        }
        unsigned long bytes = grown * sizeof(Record*);
        auto** array = static_cast<Record**>(mem::MemAlloc().try_kmalloc(bytes));
        if (!array) return false;
        memset(array, 0, bytes);
        for (unsigned long i = 0; i < count; ++i) array[i] = items[i];
        mem::MemAlloc().kfree(items);
        items = array;
        capacity = grown;
    }
    // A record is allocated and zeroed once and is not freed here. A later user of the slot finds
    // the old contents and has to rewrite the fields.
    if (!items[index]) {
        constexpr unsigned long RECORD_BYTES = sizeof(Record) + TRAILING_BYTES;
        void* record = mem::MemAlloc().try_kmalloc(RECORD_BYTES);
        if (!record) return false;
        memset(record, 0, RECORD_BYTES);
        items[index] = static_cast<Record*>(record);
    }
    // Raised only after the record exists. Entries below the count can still be null when a search
    // started past them, which is why loops over the table ask has() first.
    if (index >= count) count = index + 1;
    return true;
}

// The body of ensure_slot is in this source file, so the two table types are instantiated here for
// the other users of the header.
template struct SlotTable<Thread, STACK_SIZE>;
template struct SlotTable<Process, 0>;

bool slot_available(unsigned long index) {
    if (!threads.has(index)) return true;
    switch (threads[index]->state) {
    case THREAD_FREE:
        return true;
    case THREAD_DEAD:
        // A dead thread may still be the current one of some processor, which is then still on its
        // kernel stack. The slot becomes free only once that processor has switched away.
        for (unsigned long q = 0; q < smp::MAX_CPUS; ++q) {
            if (current_threads[q] == index) return false;
        }
        return true;
    default:
        return false;
    }
}

void set_name(Thread& thread, const char* name) {
    // The default depends on is_user, so callers have to set that flag before the name.
    if (copy_name(thread.name, name) == 0)
        copy_name(thread.name, thread.is_user ? "Kullanici thread" : "Kernel thread");
}

bool thread_get_info(unsigned long index, abi::ThreadInfo* info) {
    if (!info || !threads.has(index)) return false;
    const Thread& thread = *threads[index];
    if (!is_live(thread)) return false;
    info->id = index;
    info->process_id = thread.process_id;
    info->state = thread.state;
    info->flags = (thread.is_idle ? abi::THREAD_INFO_IDLE : 0) |
                  (thread.is_user ? abi::THREAD_INFO_USER : 0);
    info->run_ticks = thread.run_ticks;
    // For a user thread two pages are added to its user stack: 8 pages give (8 + 2) * 4096 = 40960
    // bytes.
    info->stack_bytes = thread.is_user ? (thread.user_stack_pages + 2) * 4096 : STACK_SIZE;
    info->cpu = abi::THREAD_INFO_NO_CPU;
    // A ready or blocked thread keeps THREAD_INFO_NO_CPU.
    if (thread.state == THREAD_RUNNING) {
        for (unsigned long q = 0; q < smp::MAX_CPUS; ++q) {
            if (current_threads[q] == index) {
                info->cpu = q;
                break;
            }
        }
    }
    memcpy(info->name, thread.name, sizeof info->name);
    return true;
}

bool process_get_info(unsigned long index, abi::ProcessInfo* info) {
    if (!info) return false;
    unsigned long seen = 0;
    for (unsigned long slot = 0; slot < process_slots(); ++slot) {
        if (!processes.has(slot) || !processes[slot]->active) continue;
        // `index` counts live processes, not slots: with slots live, ended, live, index 1 is the
        // third slot. A caller can list them all by counting up until the result is false, but the
        // numbering shifts when a process ends.
        if (seen++ != index) continue;
        const Process& process = *processes[slot];
        info->id = process.id;
        info->parent_id = process.parent_id;
        info->main_thread = process.main_thread;
        info->thread_count = 0;
        info->run_ticks = 0;
        // The totals cover live threads only, so the ticks of a thread that has ended drop out of
        // the process's sum.
        for (unsigned long t = 0; t < thread_slots(); ++t) {
            if (!threads.has(t)) continue;
            const Thread& thread = *threads[t];
            if (thread.process_id != process.id || !is_live(thread)) continue;
            ++info->thread_count;
            info->run_ticks += thread.run_ticks;
        }
        memcpy(info->name, process.name, sizeof info->name);
        return true;
    }
    return false;
}

unsigned long thread_active_count() {
    unsigned long active = 0;
    for (unsigned long i = 0; i < thread_slots(); ++i) {
        if (threads.has(i) && is_live(*threads[i])) ++active;
    }
    return active;
}

unsigned long thread_slot_count() { return thread_slots(); }

unsigned long process_active_count() {
    unsigned long active = 0;
    for (unsigned long i = 0; i < process_slots(); ++i) {
        if (processes.has(i) && processes[i]->active) ++active;
    }
    return active;
}

bool thread_system_initialize(unsigned long kernel_stack_top) {
    if (initialized || kernel_stack_top == 0) return false;
    if (!threads.ensure_slot(0)) return false;
    // Zero would name thread 0, so the entries have to be set to NO_THREAD before processor 0
    // claims thread 0 below.
    for (unsigned long& entry : current_threads) entry = NO_THREAD;

    Thread& main = *threads[0];
    main.id = 0;
    main.page_directory = read_cr3();
    // The boot flow keeps the stack it is already running on; the one allocated behind its record
    // is not used.
    main.kernel_stack_top = kernel_stack_top;
    main.state = THREAD_RUNNING;
    main.is_user = false;
    copy_name(main.name, "Kernel ana");
    current_thread() = 0;
    // Has to come before thread_create, which refuses to work while this is false.
    initialized = true;

    int idle = thread_create(idle_thread, nullptr);
    if (idle < 0) return false;
    Thread& idle_record = *threads[static_cast<unsigned long>(idle)];
    // thread_create makes an ordinary thread. These two marks move it to the second pass of
    // find_next, and there to processor 0 only.
    idle_record.is_idle = true;
    idle_record.cpu = 0;
    copy_name(idle_record.name, "Bos bekleme");
    return true;
}

int thread_create(ThreadEntry entry, void* argument) {
    smp::require_kernel_owned("Threads: kernel lock not held");
    if (!initialized || !entry) return -22;
    // A tick on this processor must not run the scheduler while the slot is chosen and half
    // filled.
    InterruptsOff guard;
    // Slot 0 belongs to the boot flow and is never handed out.
    unsigned long index = find_thread_slot(1);
    if (!threads.ensure_slot(index)) return -12;
    Thread& thread = *threads[index];
    Registers& frame = prepare_thread(thread, index);
    set_segments(frame, KERNEL_DATA_SELECTOR);
    frame.int_no = KERNEL_THREAD_VECTOR;
    // The frame carries no arguments, so every kernel thread starts in thread_first_run, and
    // run_thread fetches entry and argument from the record.
    frame.eip = reinterpret_cast<unsigned long>(&thread_first_run);
    frame.cs = KERNEL_CODE_SELECTOR;
    frame.eflags = INITIAL_EFLAGS;
    thread.entry = entry;
    thread.argument = argument;
    thread.state = THREAD_READY;
    set_name(thread, "Kernel thread");
    return static_cast<int>(index);
}

int thread_create_user(unsigned long entry, unsigned long user_stack_top,
                       unsigned long user_stack_base, unsigned long user_stack_pages,
                       unsigned long page_directory, unsigned long process_id,
                       const char* name) {
    smp::require_kernel_owned("Threads: kernel lock not held");
    if (!initialized || entry == 0 || user_stack_top == 0 || user_stack_base == 0 ||
        user_stack_pages == 0 || page_directory == 0)
        return -22;
    InterruptsOff guard;
    // Slots 0 and 1 are left out: they hold the boot flow and the idle thread made in
    // thread_system_initialize.
    unsigned long index = find_thread_slot(2);
    if (!threads.ensure_slot(index)) return -12;
    Thread& thread = *threads[index];
    Registers& frame = prepare_thread(thread, index);
    set_segments(frame, USER_DATA_SELECTOR);
    frame.eip = entry;
    frame.cs = USER_CODE_SELECTOR;
    frame.eflags = INITIAL_EFLAGS;
    // The interrupt return to ring 3 loads the stack pointer and stack segment from the frame, so
    // both have to be set here.
    frame.useresp = user_stack_top;
    frame.ss = USER_DATA_SELECTOR;
    thread.process_id = process_id;
    // Replaces the creator's directory stored by prepare_thread; thread_schedule loads it when it
    // first switches to this thread.
    thread.page_directory = page_directory;
    thread.user_stack_base = user_stack_base;
    thread.user_stack_pages = user_stack_pages;
    thread.is_user = true;
    thread.state = THREAD_READY;
    set_name(thread, name);
    return static_cast<int>(index);
}

// Returning the frame that came in means no switch; another thread's saved frame makes the stub
// resume that thread. Callers block by setting their state and then yielding into this function.
Registers* thread_schedule(Registers* frame, bool from_timer) {
    smp::require_kernel_owned("Threads: kernel lock not held");
    if (!initialized || !frame) return frame;

    if (from_timer) {
        pit_ticks = timer_get_ticks();
        Thread* running = current_record();
        // The tick is charged to the interrupted thread, but not to idle threads or to one that is
        // marked as waiting for input.
        if (running && running->state == THREAD_RUNNING && !running->is_idle &&
            !running->waiting_for_input)
            ++running->run_ticks;
    }

    // This pass comes before the early returns below, so expired sleepers become ready even on a
    // tick that switches nothing.
    for (unsigned long i = 0; i < thread_slots(); ++i) {
        if (!threads.has(i)) continue;
        Thread& t = *threads[i];
        // An input waiter with wake_tick 0 has no time-out, so only thread_wake_input_waiters
        // makes it ready.
        bool timed = t.state == THREAD_SLEEPING || (t.state == THREAD_WAITING_INPUT && t.wake_tick != 0);
        if (timed && tick_reached(pit_ticks, t.wake_tick)) t.state = THREAD_READY;
    }

    // Kernel-mode code is never preempted by a tick, only user code and idle.
    if (from_timer && (frame->cs & 3) == 0 && !thread_current_is_idle()) return frame;
    // A thread that holds the lock beyond this pass's own entry (a nesting
    // kept across the return to ring 3) keeps the processor: the depth
    // passes to the resumed thread, so a switch would hand its hold over.
    if (smp::kernel_depth() > 1) return frame;

    unsigned long c = current_thread();
    if (c >= thread_slots() || !threads.has(c)) return frame;
    Thread& current = *threads[c];
    current.saved_frame = frame;
    // CR3 may have been changed while the thread ran, so the live value is saved rather than the
    // one it started with.
    current.page_directory = read_cr3();
    // Only a running thread goes back into the rotation. One that set itself sleeping, waiting or
    // dead before yielding keeps that state, and find_next passes it over.
    if (current.state == THREAD_RUNNING) current.state = THREAD_READY;

    unsigned long n = find_next(c);
    if (n == NO_THREAD) {
        current.state = THREAD_RUNNING;
        return frame;
    }
    Thread& next = *threads[n];
    next.state = THREAD_RUNNING;
    current_thread() = n;
    if (n != c) ++switch_count;
    // Loading CR3 flushes the TLB, so it is left out between threads of the same address space.
    if (next.page_directory != current.page_directory) change_pd(next.page_directory);
    // Without this the next entry from ring 3 would push its frame onto the previous thread's
    // kernel stack and overwrite that thread's saved context.
    if (next.kernel_stack_top != 0) set_kernel_stack(next.kernel_stack_top);
    return next.saved_frame ? next.saved_frame : frame;
}

// Turns the flow that is already running on the calling processor into its idle thread. No initial
// frame is built, because thread_schedule saves one at the first switch away.
bool thread_attach_cpu(unsigned long kernel_stack_top) {
    if (!initialized) return false;
    unsigned long index = find_thread_slot(1);
    if (!threads.ensure_slot(index)) return false;
    Thread& thread = *threads[index];
    // The slot may have belonged to a dead thread. Only the header is cleared, as the stack behind
    // it is not used for this thread.
    memset(&thread, 0, sizeof(Thread));
    thread.id = index;
    thread.page_directory = read_cr3();
    thread.kernel_stack_top = kernel_stack_top;
    thread.state = THREAD_RUNNING;
    thread.is_idle = true;
    thread.cpu = smp::current_cpu();
    copy_name(thread.name, "Bos bekleme");
    current_thread() = index;
    set_kernel_stack(kernel_stack_top);
    return true;
}

void thread_yield() {
    if (!initialized) return;
    // A graphics frame lives only while its thread keeps the kernel lock:
    // it is ended (composed) before the lock is given up.
    syscall_graphics_end_held_frame();
    bool were_enabled = (read_eflags() & EFLAGS_IF) != 0;
    // Interrupts go off before the lock is dropped, so no tick can come between the two and switch
    // this thread early.
    disable_interrupt();
    // The yield interrupt enters the kernel again, and thread_schedule refuses to switch at a
    // depth above 1. The whole nesting is therefore set aside here and restored when the thread
    // runs again.
    unsigned long depth = smp::suspend_kernel();
    thread_raise_yield();
    smp::resume_kernel(depth);
    if (were_enabled) enable_interrupt();
}

void thread_sleep(unsigned long ticks) {
    if (!initialized) return;
    Thread* self = current_record();
    if (!self) return;
    // With 0 ticks the state stays as it is and the call is a plain yield.
    if (ticks != 0) {
        // The deadline is written before the state; in the other order a scheduler pass could see
        // a sleeping thread with an old deadline and wake it at once.
        self->wake_tick = timer_get_ticks() + ticks;
        self->state = THREAD_SLEEPING;
    }
    thread_yield();
}

void thread_wait_for_input(unsigned long timeout_ticks) {
    if (!initialized) return;
    Thread* self = current_record();
    if (!self) return;
    // Keeps thread_schedule from charging run ticks to this thread until the wait is over.
    self->waiting_for_input = true;
    unsigned long deadline = 0;
    if (timeout_ticks != 0) {
        deadline = timer_get_ticks() + timeout_ticks;
        // 0 means "no time-out"; a deadline that wraps onto it waits one tick more.
        if (deadline == 0) deadline = 1;
    }
    self->wake_tick = deadline;
    self->state = THREAD_WAITING_INPUT;
    thread_yield();
    // Reached after input as well as after the time-out. The function does not tell which it was,
    // so the caller has to look for input itself.
    self->waiting_for_input = false;
    self->wake_tick = 0;
}

void thread_wake_input_waiters() {
    for (unsigned long i = 0; i < thread_slots(); ++i) {
        // Waiters of every process are woken, not just those of the focused one.
        if (threads.has(i) && threads[i]->state == THREAD_WAITING_INPUT) threads[i]->state = THREAD_READY;
    }
}

void thread_set_waiting_for_input(bool waiting) {
    Thread* self = current_record();
    if (self) self->waiting_for_input = waiting;
}

void thread_exit() {
    if (initialized) {
        unsigned long index = current_thread();
        // Thread 0 is not marked dead: it is the boot flow, and its slot is never given to another
        // thread.
        if (index != 0 && threads.has(index)) threads[index]->state = THREAD_DEAD;
    }
    thread_yield();
    // find_next picks only ready threads, so a dead one is not resumed from the yield; the loop
    // holds a flow that comes back all the same.
    for (;;) cpu_halt();
}

void idle_thread(void*) {
    disable_interrupt();
    // run_thread took the kernel lock before calling this. An idle thread that kept it would shut
    // out the other processors, so it is given up before halting, with interrupts off until that
    // is done.
    smp::suspend_kernel();
    enable_interrupt();
    for (;;) cpu_halt();
}

int thread_current_id() {
    if (!initialized) return -1;
    return static_cast<int>(current_thread());
}

bool thread_current_is_idle() {
    if (!initialized) return false;
    Thread* self = current_record();
    return self && self->is_idle;
}

bool thread_current_is_alive() {
    if (!initialized) return true;
    Thread* self = current_record();
    // Before initialisation, or without a record, the flow counts as alive.
    return !self || self->state != THREAD_DEAD;
}

unsigned long thread_switch_count() { return switch_count; }

unsigned long thread_tick_count() { return timer_get_ticks(); }

unsigned long process_create(const char* name, unsigned long parent_id) {
    smp::require_kernel_owned("Threads: kernel lock not held");
    if (!initialized) return 0;
    unsigned long slot = 0;
    while (slot < process_slots() && processes.has(slot) && processes[slot]->active) ++slot;
    if (!processes.ensure_slot(slot)) return 0;
    Process& process = *processes[slot];
    process.id = allocate_process_id();
    process.parent_id = parent_id;
    // No main thread yet: process_start or process_set_main_thread fills it in later.
    process.main_thread = NO_THREAD;
    process.active = true;
    process.minimized = false;
    // The record may be reused from an ended process, whose space pointer is not cleared by
    // process_finish; a leftover would make process_bind_space refuse.
    process.space = nullptr;
    copy_name(process.name, name);
    return process.id;
}

// Makes the calling thread the main thread of a new process without a parent and gives that
// process the input focus. The thread's user role is set separately by thread_set_current_user.
unsigned long process_start(const char* name) {
    if (!initialized) return 0;
    Thread* self = current_record();
    if (!self) return 0;
    unsigned long id = process_create(name, 0);
    if (id == 0) return 0;
    find_process(id)->main_thread = current_thread();
    self->process_id = id;
    focused_process_id = id;
    return id;
}

bool process_bind_space(unsigned long process_id, UserProcessSpace* space) {
    Process* process = find_process(process_id);
    // The link is one to one: a process that has a space, or a space that has an owner, is refused
    // and nothing changes.
    if (!process || !space || process->space || space->process_id != 0) return false;
    process->space = space;
    space->process_id = process_id;
    return true;
}

UserProcessSpace* process_space(unsigned long process_id) {
    Process* process = find_process(process_id);
    return process ? process->space : nullptr;
}

void process_unbind_space(UserProcessSpace* space) {
    if (!space) return;
    for (unsigned long i = 0; i < process_slots(); ++i) {
        // Ended processes are searched too, because process_finish clears `active` but leaves the
        // space pointer in place.
        if (processes.has(i) && processes[i]->space == space) processes[i]->space = nullptr;
    }
}

// Gives one match per call and 0 when none is left. A process drops out once it has ended or its
// space is unbound, so a caller that tears down each result can repeat the call until it gets 0.
unsigned long process_other_with_space(unsigned long keep_id) {
    for (unsigned long i = 0; i < process_slots(); ++i) {
        if (!processes.has(i)) continue;
        const Process& process = *processes[i];
        if (process.active && process.space && process.id != keep_id) return process.id;
    }
    return 0;
}

const char* process_name(unsigned long process_id) {
    Process* process = find_process(process_id);
    return process ? process->name : nullptr;
}

void process_set_main_thread(unsigned long process_id, unsigned long thread) {
    Process* process = find_process(process_id);
    if (process) process->main_thread = thread;
}

unsigned long process_main_thread_id(unsigned long process_id) {
    Process* process = find_process(process_id);
    return process ? process->main_thread : NO_THREAD;
}

void process_finish(unsigned long process_id) {
    smp::require_kernel_owned("Threads: kernel lock not held");
    if (process_id == 0) return;
    // The window goes first, since focus_heir below asks for the front-most window and must not
    // get this one.
    syscall_window_remove(process_id);
    syscall_close_process_files(process_id);
    unsigned long self = initialized ? current_thread() : NO_THREAD;
    for (unsigned long i = 0; i < thread_slots(); ++i) {
        // The calling thread may belong to the ending process and still has to carry out the rest
        // of the tear-down, so it is left alive.
        if (i == self || !threads.has(i)) continue;
        Thread& thread = *threads[i];
        if (thread.process_id == process_id && thread.is_user) thread.state = THREAD_DEAD;
    }
    Process* process = find_process(process_id);
    // For an id that has already ended, the focus and the record stay untouched, so a repeated
    // call does no more than the steps above.
    if (!process) return;
    if (focused_process_id == process_id) focused_process_id = focus_heir(process->parent_id);
    // Cleared last, because find_process and process_name stop finding the process from here on.
    process->active = false;
}

void process_set_input_focus(unsigned long process_id) {
    // Id 0 is accepted and takes the focus away from everybody; an id without a live process
    // changes nothing.
    if (process_id != 0 && !find_process(process_id)) return;
    focused_process_id = process_id;
    thread_wake_input_waiters();
}

unsigned long process_input_focus() { return focused_process_id; }

bool process_minimize(unsigned long process_id) {
    Process* process = find_process(process_id);
    if (!process) return false;
    process->minimized = true;
    // Hidden before the heir is chosen, so that the front-most visible window is another
    // process's.
    syscall_window_set_visible(process_id, false);
    focused_process_id = focus_heir(process->parent_id);
    thread_wake_input_waiters();
    return true;
}

bool process_is_minimized(unsigned long process_id) {
    Process* process = find_process(process_id);
    return process && process->minimized;
}

bool process_focus(unsigned long caller_id, unsigned long target_id) {
    Process* target = find_process(target_id);
    // A process may bring forward only itself or one of its direct children.
    if (!target || (target->parent_id != caller_id && target_id != caller_id)) return false;
    target->minimized = false;
    syscall_window_set_visible(target_id, true);
    syscall_window_raise(target_id);
    focused_process_id = target_id;
    thread_wake_input_waiters();
    return true;
}

unsigned long thread_current_process_id() {
    Thread* self = initialized ? current_record() : nullptr;
    return self ? self->process_id : 0;
}

bool thread_current_is_user() {
    Thread* self = initialized ? current_record() : nullptr;
    return self && self->is_user;
}

unsigned long thread_current_user_stack_base() {
    Thread* self = initialized ? current_record() : nullptr;
    return self ? self->user_stack_base : 0;
}

unsigned long thread_current_user_stack_pages() {
    Thread* self = initialized ? current_record() : nullptr;
    return self ? self->user_stack_pages : 0;
}

void thread_set_current_name(const char* name) {
    Thread* self = initialized ? current_record() : nullptr;
    if (self) set_name(*self, name);
}

void thread_set_current_user(unsigned long process_id, const char* name,
                             unsigned long stack_base, unsigned long stack_pages) {
    Thread* self = initialized ? current_record() : nullptr;
    if (!self) return;
    // Set before the name, so that an empty name falls back to the user default.
    self->is_user = true;
    self->process_id = process_id;
    self->user_stack_base = stack_base;
    self->user_stack_pages = stack_pages;
    set_name(*self, name);
}

void thread_set_current_kernel(const char* name) {
    Thread* self = initialized ? current_record() : nullptr;
    if (!self) return;
    self->is_user = false;
    // process_finish skips the calling thread, so its link to the ended process has to be cut
    // here.
    self->process_id = 0;
    self->user_stack_base = 0;
    self->user_stack_pages = 0;
    set_name(*self, name);
}

void thread_set_current_ring0_stack(unsigned long stack_top) {
    if (!initialized || stack_top == 0) return;
    Thread* self = current_record();
    if (!self) return;
    // The record serves later switches back to this thread, the call below the processor as it
    // runs now.
    self->kernel_stack_top = stack_top;
    set_kernel_stack(stack_top);
}

void thread_terminate_users() {
    // Thread 0 is left out because it has to carry control back to the kernel flow that started
    // the user task. A thread running on another processor is only marked, and stays current there
    // until that processor switches.
    for (unsigned long i = 1; i < thread_slots(); ++i) {
        if (threads.has(i) && threads[i]->is_user) threads[i]->state = THREAD_DEAD;
    }
}

}  // namespace kernel

// C linkage gives the symbol an unmangled name. Control arrives here through the eip of a new
// thread's first frame, not by a call, and never returns.
extern "C" void thread_first_run() { kernel::run_thread(); }
