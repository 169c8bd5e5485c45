// Host microbenchmark of the kernel heap (kernel/memory/alloc.cpp): one
// kmalloc and kfree of 64 bytes while 10 to 1,000 blocks of 64 bytes are in
// use before it. The first fit walks every block in use to reach the free
// space after them, and kfree walks the list up to the block it frees. The
// heap runs over tests/fakes/fake_vmm.cpp, which maps real memory at the
// heap's addresses; the heap is grown beforehand, so no page is mapped while
// timing.
#include <benchmark/benchmark.h>

#include <vector>

#include "fake_cpu.h"
#include "fake_sched.h"
#include "fake_vmm.h"
#include "memory/alloc.h"
#include "smp/smp.h"

namespace {

using mem::MemAlloc;

constexpr unsigned long POOL = 4096;  // frames
constexpr unsigned long BLOCK = 64;

void BM_KmallocKfree(benchmark::State& state) {
    fake::reset_cpu();
    fake::reset_sched();
    fake::reset_cpu_tables();
    fake::reset_vmm(POOL);
    MemAlloc::initialize();
    // Room for the blocks and the timed one, made in one step.
    void* room = MemAlloc::kmalloc((state.range(0) + 8) * (BLOCK + 16));
    MemAlloc::kfree(room);
    std::vector<void*> live;
    for (long i = 0; i < state.range(0); ++i) live.push_back(MemAlloc::kmalloc(BLOCK));
    for (auto _ : state) {
        void* block = MemAlloc::kmalloc(BLOCK);
        benchmark::DoNotOptimize(block);
        MemAlloc::kfree(block);
    }
    for (void* block : live) MemAlloc::kfree(block);
    state.counters["live_blocks"] = static_cast<double>(state.range(0));

    fake::become_cpu(0, 0);
    kernel::smp::suspend_kernel();
    fake::reset_cpu_tables();
    fake::reset_vmm(0);
    mem::kernel_heap = 0;
    mem::kernel_heap_used = 0;
}

}  // namespace

BENCHMARK(BM_KmallocKfree)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Arg(1000);

BENCHMARK_MAIN();
