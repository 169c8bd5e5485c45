# Compiler flags and helper functions shared by the kernel and user programs.

# Warnings of the project's own code (kernel, user programs, host tools and
# tests) stop the build.
set(DIDED_WARNING_FLAGS -Wall -Wextra -Werror)

# Freestanding ring-0 / ring-3 code: no runtime, no exceptions, no run-time
# type information (nothing uses dynamic_cast or typeid), no floating point
# (the saved frames hold no FPU state). Built for the Pentium (i586: no CMOV
# and nothing newer), tuned for current processors. Optimisation and debug
# information come from the build type (RelWithDebInfo: -O2 -g).
set(DIDED_FREESTANDING_FLAGS
  -ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-stack-protector
  -mgeneral-regs-only -fno-asynchronous-unwind-tables -fno-threadsafe-statics
  -fno-omit-frame-pointer -march=i586 -mtune=generic ${DIDED_WARNING_FLAGS})

execute_process(COMMAND ${CMAKE_C_COMPILER} -m32 -print-libgcc-file-name
  OUTPUT_VARIABLE DIDED_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(DIDED_LD NAMES ld REQUIRED)
find_program(DIDED_OBJCOPY NAMES objcopy REQUIRED)
find_program(DIDED_GRUB_MKRESCUE NAMES grub-mkrescue REQUIRED)
