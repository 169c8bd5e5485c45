// Two rounds of 200 spawned processes and 200 threads, one after another:
// after the second round the kernel heap use and the free page count are
// where the first round left them.
#include "usermode/usermode.h"

#include "runtime/text.h"

namespace usermode {

namespace {

constexpr uint32_t ROUND = 200;

void quick_thread(void*, uint32_t) { dided::exit_thread(); }

bool thread_gone(uint32_t index) {
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        abi::ThreadInfo info = {};
        if (dided::thread_info(index, &info) == abi::ERROR_NO_ENTRY) return true;
        test::pause_round(round);
    }
    return false;
}

// One round; false at the first spawn or thread that does not come and go.
bool one_round(uint32_t* anchor) {
    for (uint32_t i = 0; i < ROUND; ++i) {
        const long pid = dided::spawn(HELPER, "quick");
        if (pid <= 0 || !test::wait_gone(static_cast<uint32_t>(pid), test::WAIT_ROUNDS)) return false;
    }
    for (uint32_t i = 0; i < ROUND; ++i) {
        const long thread = dided::create_thread(quick_thread, anchor, 0, "quick");
        if (thread < 0 || !thread_gone(static_cast<uint32_t>(thread))) return false;
    }
    return true;
}

struct Usage {
    long heap;
    uint32_t free_pages;
};

Usage usage() {
    abi::SystemInfo info = {};
    dided::system_info(&info);
    return {dided::kernel_heap_used(), info.free_pages};
}

}  // namespace

void leak_checks(test::Checks& c) {
    uint32_t anchor = 0;
    c.check(one_round(&anchor), "first round of 200 processes and 200 threads");
    const Usage first = usage();
    c.check(one_round(&anchor), "second round of 200 processes and 200 threads");
    const Usage second = usage();
    c.equal(second.heap, first.heap, "kernel heap use after the second round");
    c.equal(second.free_pages, first.free_pages, "free pages after the second round");
    dided::Text line;
    line.add("[usermode] after 800 processes and threads: kernel heap ").add(second.heap).add(" bytes, ");
    line.add_unsigned(second.free_pages).add(" free pages\n");
    line.write();
}

}  // namespace usermode
