// Test image: kernel threads scheduled over every processor. More busy
// kernel threads than processors are created while the application
// processors still wait for their release; for a while only the bootstrap
// processor may run them. Then the processors are released and the workers
// keep going until every processor has run some of them and has taken timer
// ticks while doing so (the bootstrap processor from the 8254, the others
// from their local APIC timers).
//
// Each worker round runs under the kernel lock, as all kernel-thread code
// does. On entering a round a worker marks itself as running on its
// processor with an atomic exchange and checks that it was not marked
// already; a second, global marker counts the rounds in progress on all
// processors together, which the kernel lock keeps at one. The worker also
// asks the thread table which processor runs it. Ticks are seen through the
// thread's run_ticks, which only the timer pass of the processor currently
// running the thread increases: a round that busy-waits (lock held,
// interrupts on) for two ticks of the global clock must see them increase
// on the processor it runs on.
#include "abi/records.h"
#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "interrupts/timer.h"
#include "selftest.h"
#include "smp/smp.h"
#include "smp/smp_state.h"
#include "smp_checks.h"
#include "task/thread.h"

namespace smp = kernel::smp;

namespace {

constexpr unsigned long MAX_WORKERS = 2 * smp::MAX_CPUS + 1;
constexpr unsigned long MIN_ROUNDS = 8;
constexpr unsigned long MAX_ROUNDS = 4000;
constexpr unsigned long BUSY_EVERY = 3;       // every third round waits for ticks
constexpr unsigned long BUSY_TICKS = 2;
constexpr unsigned long BUSY_SPIN_LIMIT = 400000000;
constexpr unsigned long EARLY_TICKS = 30;     // the bootstrap processor alone
constexpr unsigned long BOUND_TICKS = 12000;  // 120 s of ticks for everything (slow hosts)

struct Worker {
    unsigned long number;
    int id;
    unsigned long rounds;
    unsigned long cpus_seen;  // bit per processor
    bool finished;
};

Worker workers[MAX_WORKERS];
unsigned long worker_count = 0;
unsigned long running_on[MAX_WORKERS];  // 0, or processor index + 1
unsigned long rounds_in_progress = 0;

// Per processor: rounds run, ticks charged during busy rounds.
unsigned long rounds_on[smp::MAX_CPUS];
unsigned long ticks_on[smp::MAX_CPUS];

unsigned long double_runs = 0;       // a worker found itself already marked
unsigned long concurrent_rounds = 0; // rounds of two workers overlapped
unsigned long misplaced = 0;         // the thread table disagreed on the processor
unsigned long released = 0;

unsigned long run_ticks_of(int id) {
    abi::ThreadInfo info{};
    return kernel::thread_get_info(static_cast<unsigned long>(id), &info) ? info.run_ticks : 0;
}

bool every_processor_covered() {
    for (unsigned long cpu = 0; cpu < smp::MAX_CPUS; ++cpu) {
        if (smp::load(smp::online[cpu]) == 0) continue;
        if (smp::load(rounds_on[cpu]) == 0 || smp::load(ticks_on[cpu]) == 0) return false;
    }
    return true;
}

// Holds the kernel lock with interrupts on until the global tick count has
// moved by BUSY_TICKS; returns the ticks charged to this thread meanwhile.
unsigned long busy_wait(const Worker& worker) {
    const unsigned long charged = run_ticks_of(worker.id);
    const unsigned long start = kernel::timer_get_ticks();
    for (unsigned long spin = 0; spin < BUSY_SPIN_LIMIT; ++spin) {
        if (kernel::timer_get_ticks() - start >= BUSY_TICKS) break;
        cpu_pause();
    }
    return run_ticks_of(worker.id) - charged;
}

// One round; returns true when the worker is done.
bool round(Worker& worker) {
    const unsigned long cpu = smp::current_cpu();
    const unsigned long slot = worker.number;
    if (atomic_exchange(&running_on[slot], cpu + 1) != 0) ++double_runs;
    if (atomic_increment(&rounds_in_progress) != 1) ++concurrent_rounds;

    abi::ThreadInfo info{};
    if (!kernel::thread_get_info(static_cast<unsigned long>(worker.id), &info) || info.cpu != cpu ||
        info.state != kernel::THREAD_RUNNING)
        ++misplaced;
    ++rounds_on[cpu];
    ++worker.rounds;
    worker.cpus_seen |= 1ul << cpu;
    if (worker.rounds % BUSY_EVERY == 0) {
        const unsigned long ticks = busy_wait(worker);
        if (smp::current_cpu() != cpu) ++misplaced;  // kernel code is never moved
        ticks_on[cpu] += ticks;
    }

    const bool done = worker.rounds >= MAX_ROUNDS ||
                      (smp::load(released) != 0 && worker.rounds >= MIN_ROUNDS && every_processor_covered());
    smp::store(rounds_in_progress, smp::load(rounds_in_progress) - 1);
    smp::store(running_on[slot], 0);
    return done;
}

void work(void* argument) {
    Worker& worker = *static_cast<Worker*>(argument);
    while (!round(worker)) {
        if (worker.rounds % 2 == 0)
            kernel::thread_yield();
        else
            kernel::thread_sleep(1);
    }
    worker.finished = true;
}

bool all_finished() {
    for (unsigned long i = 0; i < worker_count; ++i)
        if (!static_cast<volatile bool&>(workers[i].finished)) return false;
    return true;
}

bool never() { return false; }

unsigned long idle_threads() {
    unsigned long count = 0;
    abi::ThreadInfo info{};
    for (unsigned long i = 0; i < kernel::thread_slot_count(); ++i)
        if (kernel::thread_get_info(i, &info) && (info.flags & 1) != 0) ++count;
    return count;
}

}  // namespace

extern "C" void kernel_selftest() {
    if (!smp_checks::prepare(false)) return selftest::finish();
    const unsigned long online = smp::online_count();
    selftest::check(idle_threads() == online, "one idle thread per processor");

    worker_count = 2 * online + 1;
    bool created = true;
    for (unsigned long i = 0; i < worker_count; ++i) {
        workers[i] = Worker{i, 0, 0, 0, false};
        workers[i].id = kernel::thread_create(work, &workers[i]);
        created = created && workers[i].id > 0;
    }
    selftest::check(created, "more kernel threads than processors created");
    if (!created) return selftest::finish();

    // Not released yet: the others stay halted, only processor 0 runs workers.
    smp_checks::sleep_until(never, EARLY_TICKS);
    unsigned long early_elsewhere = 0;
    for (unsigned long cpu = 1; cpu < smp::MAX_CPUS; ++cpu) early_elsewhere += rounds_on[cpu];
    _kprintf("[smp-threads] before release: %u rounds on processor 0, %u elsewhere\n", rounds_on[0],
             early_elsewhere);
    selftest::check(rounds_on[0] > 0 && early_elsewhere == 0, "before release only processor 0 runs threads");

    smp::store(released, 1);
    smp::release_processors();
    const unsigned long switches = kernel::thread_switch_count();
    const bool finished = smp_checks::sleep_until(all_finished, BOUND_TICKS);

    for (unsigned long cpu = 0; cpu < online; ++cpu)
        _kprintf("[smp-threads] processor %u: %u rounds, %u ticks in busy rounds\n", cpu, rounds_on[cpu],
                 ticks_on[cpu]);
    selftest::check(finished, "every worker finished");
    bool ran = true, ticked = true;
    for (unsigned long cpu = 0; cpu < online; ++cpu) {
        ran = ran && rounds_on[cpu] > 0;
        ticked = ticked && ticks_on[cpu] > 0;
    }
    selftest::check(ran, "every processor ran workers");
    selftest::check(ticked, "every processor took timer ticks while running a worker");
    selftest::check(double_runs == 0, "no worker ran on two processors at once");
    selftest::check(concurrent_rounds == 0, "kernel threads on different processors never overlapped");
    selftest::check(misplaced == 0, "the thread table named the processor each worker ran on");
    bool moved = false;
    for (unsigned long i = 0; i < worker_count; ++i)
        moved = moved || (workers[i].cpus_seen & (workers[i].cpus_seen - 1)) != 0;
    selftest::check(moved, "workers were resumed on more than one processor");
    selftest::check(kernel::thread_switch_count() > switches, "threads switched after the release");
    selftest::check(idle_threads() == online, "idle threads still one per processor");
    selftest::finish();
}
