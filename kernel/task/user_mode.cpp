// User mode: the user task that runs in ring 3 and the handling of the
// exceptions it raises.
#include "task/user_mode.h"

#include "core/panic.h"

namespace kernel {
namespace {
// Set while a user task (the first user program and what it spawns) runs.
bool user_task_active = false;
}  // namespace

void user_mode_handle_exception(Registers* frame) {
    if (frame == nullptr || !user_task_active) lib::panic("Unexpected exception from Ring 3");
}
}  // namespace kernel
