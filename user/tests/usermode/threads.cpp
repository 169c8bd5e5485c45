// Threads of the first program: creation (call 26) and its argument rules,
// names, ending, threads on several processors at once, and a heap page
// freed under a thread that is reading it.
#include "usermode/usermode.h"

namespace usermode {

namespace {

// Checks thread creation, spreading over processors and a page freed under a reader, in that
// order. The checking thread and the threads it starts share one zeroed heap block: a worker
// reports by writing a field, and the checker polls that field or the thread table for a bounded
// number of rounds. Setting stop ends the recorders and spinners; the reader never looks at it and
// runs until its read faults. stop stays set after creation, so the next user of the flag must
// clear it before starting threads.
constexpr uint32_t KERNEL = 0x00100000;
constexpr uint32_t SPINNERS = 3;

// Shared with the threads through the heap (the first argument must point
// to user memory).
struct Shared {
    volatile uint32_t started;
    volatile uint32_t second;
    volatile uint32_t first;
    volatile uint32_t stop;
    volatile uint32_t spins[SPINNERS];
    // Volatile twice: the pointer is loaded again on every pass, and the word behind it is really
    // read although its value is thrown away.
    volatile uint32_t* volatile watched;
    volatile uint32_t reads;
};

// Stays alive after reporting, so that creation can look at its count, record and name before
// setting stop.
void recorder(void* first, uint32_t second) {
    auto* shared = static_cast<Shared*>(first);
    shared->first = reinterpret_cast<uint32_t>(first);
    shared->second = second;
    // Written last: once wait_set sees started, first and second already hold their values.
    shared->started = 1;
    while (shared->stop == 0) dided::yield();
    dided::exit_thread();
}

// Returns on purpose, where recorder and spinner leave through exit_thread.
void returner(void*, uint32_t) {}

// Spins without yielding to keep a processor busy; each spinner writes its own slot, so no two of
// them update the same word.
void spinner(void* first, uint32_t index) {
    auto* shared = static_cast<Shared*>(first);
    while (shared->stop == 0) shared->spins[index] = shared->spins[index] + 1;
    dided::exit_thread();
}

void reader(void* first, uint32_t) {
    auto* shared = static_cast<Shared*>(first);
    for (;;) {
        (void)*shared->watched;
        // Counts after the read, so a nonzero value proves that at least one read of the block
        // succeeded.
        shared->reads = shared->reads + 1;
    }
}

// Waits until thread `index` no longer exists (thread_info gives -2).
bool wait_thread_gone(uint32_t index) {
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        abi::ThreadInfo info = {};
        // Any other result, an error included, counts as still there and uses up a round.
        if (dided::thread_info(index, &info) == abi::ERROR_NO_ENTRY) return true;
        test::pause_round(round);
    }
    return false;
}

// Takes the word by volatile reference, so each round reads memory again; false means it stayed 0
// for all the rounds.
bool wait_set(volatile uint32_t& word) {
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        if (word != 0) return true;
        test::pause_round(round);
    }
    return false;
}

uint32_t own_cpu() {
    abi::ThreadInfo info = {};
    dided::thread_info(static_cast<uint32_t>(dided::thread_id()), &info);
    return info.cpu;
}

void creation(test::Checks& c, Shared* shared) {
    // The refused calls come first and vary one bad argument at a time, so an error points at that
    // argument.
    c.equal(dided::create_thread(recorder, shared, 7, nullptr), abi::ERROR_BAD_ADDRESS, "create_thread, null name");
    c.equal(dided::create_thread(recorder, nullptr, 7, "t"), abi::ERROR_BAD_ADDRESS,
            "create_thread, null first argument");
    c.equal(dided::create_thread(recorder, reinterpret_cast<void*>(KERNEL), 7, "t"), abi::ERROR_BAD_ADDRESS,
            "create_thread, kernel first argument");
    c.equal(dided::create_thread(reinterpret_cast<dided::ThreadEntry>(KERNEL), shared, 7, "t"),
            abi::ERROR_BAD_ADDRESS, "create_thread, kernel entry");
    c.equal(dided::create_thread(recorder, shared, 7, reinterpret_cast<const char*>(KERNEL)), abi::ERROR_BAD_ADDRESS,
            "create_thread, kernel name");

    const long before = dided::thread_count();
    const long thread = dided::create_thread(recorder, shared, 7, "");
    c.check(thread >= 2, "create_thread");
    // A negative result is an error code and must not be cast to a thread index below.
    if (thread < 0) return;
    c.check(wait_set(shared->started), "the new thread runs");
    c.equal(shared->second, 7, "second argument");
    c.equal(shared->first, reinterpret_cast<long>(shared), "first argument");
    c.equal(dided::thread_count(), before + 1, "thread_count counts it");
    abi::ThreadInfo info = {};
    c.equal(dided::thread_info(static_cast<uint32_t>(thread), &info), 0, "thread_info of the new thread");
    c.check(info.process_id == 1 && (info.flags & abi::THREAD_INFO_USER) != 0, "it belongs to process 1");
    c.check(strcmp(info.name, "Kullanici thread") == 0, "an empty name gives the default");
    shared->stop = 1;
    c.check(wait_thread_gone(static_cast<uint32_t>(thread)), "exit_thread ends the thread");
    c.equal(dided::thread_count(), before, "thread_count after the exit");
    c.check(test::process_alive(1), "the process lives on");

    // Both flags are reset before the next recorder starts; with stop still 1 it could exit before
    // its name is read.
    shared->started = 0;
    shared->stop = 0;
    const long named = dided::create_thread(recorder, shared, 0, "abcdefghijklmnopqrstuvwxyz0123");
    c.check(named >= 0 && dided::thread_info(static_cast<uint32_t>(named), &info) == 0 &&
                strcmp(info.name, "abcdefghijklmnopqrstuvw") == 0,
            "a 30-character thread name is cut to 23");
    shared->stop = 1;
    if (named >= 0) wait_thread_gone(static_cast<uint32_t>(named));

    // Returning from the entry function faults at address 0: the thread
    // ends, the process does not.
    const long returning = dided::create_thread(returner, shared, 0, "returns");
    c.check(returning >= 0 && wait_thread_gone(static_cast<uint32_t>(returning)), "a returning thread ends");
    c.equal(dided::thread_count(), before, "thread_count after the fault");
}

void processors(test::Checks& c, Shared* shared) {
    shared->stop = 0;
    // Creation results are kept as signed values, so a failed one is skipped when waiting for the
    // spinners to end.
    long threads[SPINNERS];
    for (uint32_t i = 0; i < SPINNERS; ++i) {
        shared->spins[i] = 0;
        threads[i] = dided::create_thread(spinner, shared, i, "spinner");
    }
    // Some moment shows two of the process's threads on different processors.
    bool apart = false;
    for (uint32_t round = 0; round < test::WAIT_ROUNDS && !apart; ++round) {
        // This thread may move between rounds: where it runs now.
        uint32_t seen[SPINNERS + 1] = {own_cpu()};
        uint32_t count = 1;
        for (uint32_t i = 0; i < SPINNERS && threads[i] >= 0; ++i) {
            abi::ThreadInfo info = {};
            // A thread that is on no processor is left out; its marker value would otherwise pass
            // for a different processor.
            if (dided::thread_info(static_cast<uint32_t>(threads[i]), &info) == 0 && info.cpu != abi::THREAD_INFO_NO_CPU)
                seen[count++] = info.cpu;
        }
        // Comparing with seen[0] is enough: if any two entries differ, at least one differs from
        // the first, as in {0, 0, 1}.
        for (uint32_t i = 1; i < count; ++i) apart = apart || seen[i] != seen[0];
        if (!apart) test::pause_round(round);
    }
    c.check(apart, "threads of one process on different processors at once");
    shared->stop = 1;
    for (uint32_t i = 0; i < SPINNERS; ++i) {
        if (threads[i] >= 0) c.check(wait_thread_gone(static_cast<uint32_t>(threads[i])), "spinner ended");
    }
}

void freed_page(test::Checks& c, Shared* shared, bool several_processors) {
    const long page = dided::heap_alloc(4096, 4096);
    c.check(page > 0, "a page of its own");
    if (page <= 0) return;
    // Set before the reader starts, because the reader follows this pointer at once.
    shared->watched = reinterpret_cast<volatile uint32_t*>(page);
    shared->reads = 0;
    const long thread = dided::create_thread(reader, shared, 0, "reader");
    c.check(thread >= 0 && wait_set(shared->reads), "the reader reads the block");
    if (thread < 0) return;
    if (several_processors) {
        // Free the block while the reader runs on another processor (this
        // thread may move between rounds: compare with where it runs now).
        bool elsewhere = false;
        for (uint32_t round = 0; round < test::WAIT_ROUNDS && !elsewhere; ++round) {
            const uint32_t mine = own_cpu();
            abi::ThreadInfo info = {};
            elsewhere = dided::thread_info(static_cast<uint32_t>(thread), &info) == 0 && info.state == 2 &&
                        info.cpu != abi::THREAD_INFO_NO_CPU && info.cpu != mine;
            if (!elsewhere) test::pause_round(round);
        }
        c.check(elsewhere, "the reader runs on another processor");
    }
    // From here the reader's next read must fault, which is its one way to end; the process itself
    // has to survive that.
    c.equal(dided::heap_free(static_cast<uint32_t>(page)), 0, "free the block under the reader");
    c.check(wait_thread_gone(static_cast<uint32_t>(thread)), "the reader faults and ends");
    c.check(test::process_alive(1), "the process lives on");
}

}  // namespace

void thread_checks(test::Checks& c, uint32_t processor_count) {
    // The braces zero every field; creation relies on started and stop being 0 for its first
    // thread.
    auto* shared = new Shared{};
    creation(c, shared);
    if (processor_count > 1) {
        processors(c, shared);
    } else {
        c.note("one processor: threads on several processors not checked");
    }
    freed_page(c, shared, processor_count > 1);
    delete shared;
}

}  // namespace usermode
