# Compiler flags and helper functions shared by the kernel and user programs.

# Freestanding ring-0 / ring-3 code: no runtime, no exceptions, no floating
# point (the saved frames hold no FPU state).
set(DIDED_FREESTANDING_FLAGS
  -ffreestanding -nostdlib -fno-exceptions -fno-pic -fno-pie -fno-stack-protector
  -mgeneral-regs-only -fno-asynchronous-unwind-tables -fno-threadsafe-statics
  -fno-omit-frame-pointer -O2 -g -Wall -Wextra)

execute_process(COMMAND ${CMAKE_C_COMPILER} -m32 -print-libgcc-file-name
  OUTPUT_VARIABLE DIDED_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(DIDED_LD NAMES ld REQUIRED)
find_program(DIDED_OBJCOPY NAMES objcopy REQUIRED)
find_program(DIDED_GRUB_MKRESCUE NAMES grub-mkrescue REQUIRED)
