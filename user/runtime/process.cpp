// Process questions answered through the process and thread calls.
#include "runtime/process.h"

#include "runtime/syscalls.h"

namespace dided {

uint32_t own_process_id() {
    abi::ThreadInfo info = {};
    const long thread = thread_id();
    if (thread < 0 || thread_info(static_cast<uint32_t>(thread), &info) != 0) return 0;
    return info.process_id;
}

namespace {

// One walk over the process records: true when one of them is `pid`.
bool listed(uint32_t pid) {
    const long count = process_count();
    for (long i = 0; i < count; ++i) {
        abi::ProcessInfo info = {};
        if (process_info(static_cast<uint32_t>(i), &info) == 0 && info.id == pid) return true;
    }
    return false;
}

}  // namespace

bool process_alive(uint32_t pid) {
    // Records are read by index, and a process that ends during the walk
    // moves the later ones down by one, so a live process can be stepped
    // over. An ended process never comes back: it is gone only when a walk
    // misses it and the count was the same before and after that walk,
    // twice in a row.
    uint32_t misses = 0;
    for (uint32_t walk = 0; walk < 8 && misses < 2; ++walk) {
        const long before = process_count();
        if (listed(pid)) return true;
        misses = process_count() == before ? misses + 1 : 0;
    }
    return false;
}

}  // namespace dided
