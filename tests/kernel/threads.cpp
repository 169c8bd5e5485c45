// Test image: the boot flow becomes thread 0 and starts three kernel threads
// that each log a few rounds of work, sleeping or yielding between rounds,
// and then exit. Thread 0 sleeps until all have finished while the timer
// keeps ticking, then checks what the threads recorded.
#include "abi/records.h"
#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "interrupts/timer.h"
#include "selftest.h"
#include "task/thread.h"

namespace {

constexpr unsigned long WORKERS = 3;
constexpr unsigned long ROUNDS = 4;

struct Worker {
    unsigned long number;
    unsigned long sleep_ticks;  // 0: yield between rounds instead of sleeping
    unsigned long rounds_done;
    unsigned long first_tick, last_tick;
    bool finished;
};

Worker workers[WORKERS];

void work(void* argument) {
    Worker& worker = *static_cast<Worker*>(argument);
    worker.first_tick = kernel::timer_get_ticks();
    for (unsigned long round = 1; round <= ROUNDS; ++round) {
        _kprintf("[threads] worker %u round %u tick %u\n", worker.number, round,
                 kernel::timer_get_ticks());
        ++worker.rounds_done;
        if (worker.sleep_ticks != 0)
            kernel::thread_sleep(worker.sleep_ticks);
        else
            kernel::thread_yield();
    }
    worker.last_tick = kernel::timer_get_ticks();
    worker.finished = true;
    _kprintf("[threads] worker %u done\n", worker.number);
}

bool all_finished() {
    for (const Worker& worker : workers)
        if (!worker.finished) return false;
    return true;
}

}  // namespace

extern "C" void kernel_selftest() {
    abi::ThreadInfo info{};
    bool started = kernel::thread_get_info(0, &info) && info.state == 2;
    selftest::check(started, "bring-up made the boot flow thread 0");
    if (!started) return selftest::finish();
    selftest::check(kernel::thread_get_info(1, &info) && (info.flags & 1) != 0, "slot 1 is the idle thread");

    const unsigned long sleeps[WORKERS] = {3, 0, 7};
    int ids[WORKERS];
    for (unsigned long i = 0; i < WORKERS; ++i) {
        workers[i] = Worker{i + 1, sleeps[i], 0, 0, 0, false};
        ids[i] = kernel::thread_create(work, &workers[i]);
    }
    selftest::check(ids[0] >= 2 && ids[1] > ids[0] && ids[2] > ids[1], "threads get the next free slots");
    selftest::check(kernel::thread_create(nullptr, nullptr) == -22, "a null entry is refused");

    enable_interrupt();
    unsigned long start = kernel::timer_get_ticks();
    while (!all_finished() && kernel::timer_get_ticks() - start < 500) kernel::thread_sleep(1);
    unsigned long elapsed = kernel::timer_get_ticks() - start;
    disable_interrupt();

    selftest::check(all_finished(), "every worker finished");
    bool rounds = true;
    for (const Worker& worker : workers) rounds = rounds && worker.rounds_done == ROUNDS;
    selftest::check(rounds, "every worker did all its rounds");
    // A sleeper of n ticks between rounds needs at least (ROUNDS) * n ticks.
    selftest::check(workers[2].last_tick - workers[2].first_tick >= ROUNDS * 7, "sleeps last their ticks");
    selftest::check(elapsed >= ROUNDS * 7, "the boot processor kept ticking");
    bool dead = true;
    for (int id : ids) dead = dead && !kernel::thread_get_info(static_cast<unsigned long>(id), &info);
    selftest::check(dead, "finished threads are gone from the table");
    selftest::check(kernel::thread_switch_count() > WORKERS * ROUNDS, "threads switched");
    selftest::finish();
}
