// Test program for the console's log feed: started from the desktop (no
// terminal), its one line of standard output goes into the kernel log;
// then it exits with 0.
#include "runtime/program.h"

DIDED_ENTRY int main() {
    constexpr char LINE[] = "Gunluge yazildi: merhaba\n";
    dided::write(abi::STDOUT, LINE, sizeof(LINE) - 1);
    dided::exit(0);
}
