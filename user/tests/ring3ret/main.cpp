// A first program whose entry function returns instead of calling exit: the
// return lands at address 0, the page fault ends the user task, and the
// kernel logs its status, -128 - 14 = -142.
#include "runtime/program.h"

DIDED_ENTRY int main() { return 0; }
