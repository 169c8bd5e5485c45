// Test program for the console's Ctrl+C: runs for ever without output,
// giving the processor away on every pass, until its terminal ends it.
#include "runtime/program.h"

DIDED_ENTRY int main() {
    for (;;) dided::yield();
}
