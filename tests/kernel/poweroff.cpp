// Test image: switches the machine off through ACPI once bring-up is done.
// The other processors are released first, so power-off has to park
// processors that are scheduling; it is called under the kernel lock, as the
// power-off system call calls it. The machine ending is the result; if
// power_off returns, that is logged as a failure.
#include "lib/kprint.h"
#include "selftest.h"
#include "firmware/acpi.h"
#include "smp/smp.h"
#include "smp_checks.h"

extern "C" void kernel_selftest() {
    if (kernel::smp::online_count() > 1) smp_checks::prepare(true);
    _kprintf("[poweroff] switching off with %u processors online\n", kernel::smp::online_count());
    {
        smp_checks::KernelLock lock;  // as the power-off system call holds it
        firmware::power_off();
    }
    selftest::check(false, "power_off() switched the machine off");
    selftest::finish();
}
