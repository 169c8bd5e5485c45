// Host stand-ins for the thread unit's neighbours; see fake_thread_env.h.
#include "fake_thread_env.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "arch/i386/cpu.h"
#include "interrupts/descriptortables.h"
#include "interrupts/timer.h"
#include "memory/alloc.h"
#include "smp/smp.h"
#include "syscalls/filesystem.h"
#include "syscalls/graphics.h"
#include "task/thread.h"

namespace {

// Replaces the thread unit's neighbours with shared globals that a test sets or reads back through
// the functions in namespace fake. Lock calls work on a nesting depth per processor, chosen by
// cpu_index at the moment of the call, while window, file and stack calls are logged in order. The
// heap hands out real blocks and tracks them until they are freed. The yield entry point at the
// end joins these pieces: it enters the lock, runs one thread_schedule pass, leaves the lock and
// then runs the test's hook.
constexpr unsigned long UNLIMITED = ~0ul;
constexpr unsigned long LARGEST_BLOCK = 64ul << 20;

unsigned long cpu_index = 0;
unsigned long tick_count = 0;
std::vector<unsigned long> frame_end_depths;
std::vector<fake::LockCheck> lock_checks;
unsigned long front_window = 0;
unsigned long depths[kernel::smp::MAX_CPUS];
unsigned long allocations_left = UNLIMITED;
std::unordered_map<void*, unsigned long> blocks;
std::vector<unsigned long> stack_loads;
std::vector<std::string> side_calls;
std::function<void(kernel::Registers*)> yield_hook;
unsigned long yields = 0;
const kernel::Registers* yield_frame = nullptr;

}  // namespace

namespace fake {

// The block map is not cleared here: blocks still allocated keep counting in live_allocations, and
// kfree still accepts them after a reset.
void reset_thread_env() {
    cpu_index = 0;
    tick_count = 0;
    frame_end_depths.clear();
    lock_checks.clear();
    front_window = 0;
    for (unsigned long& depth : depths) depth = 0;
    allocations_left = UNLIMITED;
    stack_loads.clear();
    side_calls.clear();
    yield_hook = nullptr;
    yields = 0;
    yield_frame = nullptr;
}

void set_current_cpu(unsigned long cpu) { cpu_index = cpu; }
void set_ticks(unsigned long ticks) { tick_count = ticks; }
const std::vector<unsigned long>& held_frame_end_depths() { return frame_end_depths; }
const std::vector<LockCheck>& lock_checks_made() { return lock_checks; }
void set_front_window(unsigned long pid) { front_window = pid; }
unsigned long lock_depth(unsigned long cpu) { return depths[cpu]; }
void set_lock_depth(unsigned long cpu, unsigned long depth) { depths[cpu] = depth; }
void set_allocations_left(unsigned long count) { allocations_left = count; }
void set_unlimited_heap() { allocations_left = UNLIMITED; }
unsigned long live_allocations() { return blocks.size(); }
const std::vector<unsigned long>& kernel_stack_loads() { return stack_loads; }
const std::vector<std::string>& process_side_calls() { return side_calls; }
void clear_process_side_calls() { side_calls.clear(); }
void set_yield_hook(std::function<void(kernel::Registers*)> hook) { yield_hook = std::move(hook); }
unsigned long yield_count() { return yields; }
const kernel::Registers* last_yield_frame() { return yield_frame; }

}  // namespace fake

namespace kernel {

namespace smp {
unsigned long current_cpu() { return cpu_index; }
void kernel_enter() { ++depths[cpu_index]; }
void kernel_leave() {
    // A leave at depth 0 is ignored, so the unsigned depth cannot wrap round to a huge value.
    if (depths[cpu_index] > 0) --depths[cpu_index];
}
bool kernel_owned() { return depths[cpu_index] > 0; }
unsigned long kernel_depth() { return depths[cpu_index]; }
// Logs the answer instead of stopping, so execution goes on even when the lock is not held and the
// test judges the log afterwards.
void require_kernel_owned(const char* where) { lock_checks.push_back({where, depths[cpu_index] > 0}); }
// Gives up every nesting level at once and returns how many there were, which resume_kernel needs
// to restore them. At depth 2 it returns 2 and leaves 0, and resume_kernel(2) sets 2 again.
unsigned long suspend_kernel() {
    unsigned long depth = depths[cpu_index];
    depths[cpu_index] = 0;
    return depth;
}
void resume_kernel(unsigned long depth) {
    // A depth of 0 means the lock was not held at the suspend, so the current depth stays as it
    // is.
    if (depth != 0) depths[cpu_index] = depth;
}
}  // namespace smp

unsigned long timer_get_ticks() { return tick_count; }
void set_kernel_stack(unsigned long top) { stack_loads.push_back(top); }
void syscall_graphics_end_held_frame() { frame_end_depths.push_back(depths[cpu_index]); }
void syscall_window_remove(Process& process) {
    side_calls.push_back("remove " + std::to_string(process.id));
    process.window_slot = 0;
}
void syscall_graphics_abandon_frame() { side_calls.push_back("abandon frame"); }
void syscall_window_set_visible(Process& process, bool visible) {
    side_calls.push_back("visible " + std::to_string(process.id) + (visible ? " 1" : " 0"));
}
void syscall_window_raise(Process& process) { side_calls.push_back("raise " + std::to_string(process.id)); }
unsigned long syscall_window_front() { return front_window; }
void syscall_close_process_files(Process& process) {
    side_calls.push_back("files " + std::to_string(process.id));
    process.open_files = 0;
}

}  // namespace kernel

namespace mem {

void* MemAlloc::try_kmalloc(unsigned long size) {
    if (size == 0 || size > LARGEST_BLOCK || allocations_left == 0) return nullptr;
    // Only a request that passed the checks above uses up the count; a refused size leaves it
    // unchanged.
    if (allocations_left != UNLIMITED) --allocations_left;
    // aligned_alloc expects a size that is a multiple of the alignment, so a request for 20 bytes
    // becomes 32. The fill and the recorded size cover the rounded block.
    unsigned long rounded = (size + 15) & ~15ul;
    void* block = std::aligned_alloc(16, rounded);
    if (!block) return nullptr;
    std::memset(block, 0xCD, rounded);
    blocks[block] = rounded;
    return block;
}

void MemAlloc::kfree(void* pointer) {
    if (!pointer) return;
    auto it = blocks.find(pointer);
    if (it == blocks.end()) std::abort();  // not an allocation, or freed twice
    blocks.erase(it);
    std::free(pointer);
}

}  // namespace mem

// The software interrupt 0x81 as the dispatcher and entry stub handle it.
extern "C" void thread_raise_yield() {
    // The frame lives on this call's stack, which is why yield_frame is set back to null before
    // returning.
    kernel::Registers frame{};
    frame.gs = frame.fs = frame.es = frame.ds = kernel::KERNEL_DATA_SELECTOR;
    frame.int_no = 0x81;
    frame.cs = kernel::KERNEL_CODE_SELECTOR;
    frame.eflags = read_eflags();
    ++yields;
    yield_frame = &frame;
    kernel::smp::kernel_enter();
    kernel::Registers* resumed = kernel::thread_schedule(&frame, false);
    kernel::smp::kernel_leave();
    // The hook runs after the leave, so the level taken for the pass is given back first. The test
    // for an empty hook is needed because calling an empty std::function throws.
    if (yield_hook) yield_hook(resumed);
    yield_frame = nullptr;
}
