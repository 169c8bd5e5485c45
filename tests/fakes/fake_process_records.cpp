// Host stand-in for the process table; see fake_process_records.h.
#include "fake_process_records.h"

#include <map>
#include <memory>

namespace {

// Records never move, as in the kernel's table.
std::map<unsigned long, std::unique_ptr<kernel::Process>> records;

}  // namespace

namespace fake {

void reset_process_records() { records.clear(); }

kernel::Process* process_record(unsigned long pid) {
    if (pid == 0) return nullptr;
    std::unique_ptr<kernel::Process>& slot = records[pid];
    if (!slot) {
        slot = std::make_unique<kernel::Process>();
        slot->id = pid;
        slot->main_thread = kernel::NO_THREAD;
        slot->active = true;
    }
    return slot.get();
}

}  // namespace fake

namespace kernel {

Process* process_find(unsigned long process_id) { return fake::process_record(process_id); }
Process* process_current() { return fake::process_record(thread_current_process_id()); }

}  // namespace kernel
