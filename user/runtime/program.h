// What every user program includes: the call wrappers, the memory routines
// and the marker of the entry function.
//
// A program is a flat image entered at its first byte with the stack pointer
// at the top of its main stack. Its entry function is `main`, taking no
// arguments and never returning (it ends with dided::exit):
//
//     DIDED_ENTRY int main() { ...; dided::exit(0); }
#pragma once

#include "runtime/memory.h"
#include "runtime/syscalls.h"

// Places the function at offset 0 of the image (checked by flat.ld).
#define DIDED_ENTRY __attribute__((section(".text.entry"), used))
