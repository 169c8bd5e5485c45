// Host stand-in for the process table, for tests of call groups that find
// the calling process's open files and window from its process record but
// do not link the thread unit: every id other than 0 names a live record,
// made on first use. The calling process is whatever the test's own
// kernel::thread_current_process_id answers.
#pragma once

#include "task/thread.h"

namespace fake {

// Forgets every record (their file sets and window links with them).
void reset_process_records();
// The record of process `pid`, made live on first use; null for 0.
kernel::Process* process_record(unsigned long pid);

}  // namespace fake
