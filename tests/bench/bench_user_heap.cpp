// Host microbenchmark of the user heap's first fit (calls 42 and 43,
// kernel/task/user_heap.cpp) over the host stand-ins of the user-mode unit
// tests (tests/unit/user_mode_fixture.h): one heap_alloc and heap_free of 16
// bytes while the heap holds 1 to 1,024 blocks of 16 bytes end to end,
// counting the timed one. The first fit walks every block to reach the free
// space after them, the insertion keeps the list sorted, and the free looks
// its block up from the start. With a single block the timed one is alone on
// its page, so the call also maps the page (host mmap) and the free unmaps it.
#include <benchmark/benchmark.h>

#include "user_mode_fixture.h"

namespace {

// The unit tests' fixture, set up and torn down by hand.
class Rig : public user_mode_test::UserModeTest {
public:
    void start() {
        SetUp();
        const unsigned long pid = start_user_task();
        fake::set_cr3(user_mode_test::space_of(pid)->page_directory);  // a call runs in the caller's space
    }
    void stop() { TearDown(); }
    void TestBody() override {}
};

void BM_UserHeapFirstFit(benchmark::State& state) {
    Rig rig;
    rig.start();
    const long blocks = state.range(0);
    bool filled = true;
    for (long i = 1; i < blocks; ++i) filled = filled && kernel::user_mode_heap_alloc(16, 16) > 0;
    if (!filled || kernel::user_mode_heap_free(static_cast<unsigned long>(kernel::user_mode_heap_alloc(16, 16))) != 0) {
        state.SkipWithError("the heap refused a block");
        rig.stop();
        return;
    }
    for (auto _ : state) {
        const int address = kernel::user_mode_heap_alloc(16, 16);
        benchmark::DoNotOptimize(address);
        kernel::user_mode_heap_free(static_cast<unsigned long>(address));
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    rig.stop();
}

}  // namespace

BENCHMARK(BM_UserHeapFirstFit)->Arg(1)->Arg(2)->Arg(8)->Arg(64)->Arg(256)->Arg(1024);

BENCHMARK_MAIN();
