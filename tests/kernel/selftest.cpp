// Counting and reporting of in-kernel checks.
#include "selftest.h"

#include "lib/kprint.h"

namespace {
unsigned long passed = 0;
unsigned long failed = 0;
}  // namespace

namespace selftest {
void check(bool ok, const char* name) {
    if (ok) {
        ++passed;
        _kprintf("[selftest] ok %s\n", name);
    } else {
        ++failed;
        _kprintf("[selftest] FAIL %s\n", name);
    }
}

void finish() { _kprintf("%u passed, %u failed\n", passed, failed); }
}  // namespace selftest
