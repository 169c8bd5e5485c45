// In-kernel checks of test images: each check logs its outcome, and the
// final line "N passed, N failed" tells the system test how the run went.
#pragma once

namespace selftest {
// Logs "[selftest] ok NAME" or "[selftest] FAIL NAME" and counts the outcome.
void check(bool ok, const char* name);
// Logs "N passed, N failed".
void finish();
}  // namespace selftest
