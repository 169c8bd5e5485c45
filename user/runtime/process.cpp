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

bool process_alive(uint32_t pid) {
    const long count = process_count();
    for (long i = 0; i < count; ++i) {
        abi::ProcessInfo info = {};
        if (process_info(static_cast<uint32_t>(i), &info) == 0 && info.id == pid) return true;
    }
    return false;
}

}  // namespace dided
