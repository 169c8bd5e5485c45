# The benchmark kernel build/dided-test-bench.iso: the benchmark program of
# user/tests/bench runs as its first program, and tests/kernel/bench.cpp adds
# the bare gate at vector 0x82 and the time stamps of keyboard interrupts,
# with the two primitives of kernel/arch/i386/bench.S. Driven by `make bench`
# (tests/system/bench.py), not by the tests.
set(DIDED_BENCH_IMAGE ${CMAKE_BINARY_DIR}/user/tests/bench.bin)
set(DIDED_BENCH_PRIMITIVES ${CMAKE_SOURCE_DIR}/kernel/arch/i386/bench.S)

dided_embedded_image(embed_bench ${DIDED_BENCH_IMAGE} bench_image)

# The primitives belong to this kernel alone; they are linked here unless the
# kernel's own source list already holds them.
set(bench_sources ${CMAKE_SOURCE_DIR}/tests/kernel/bench.cpp)
get_target_property(kernel_sources kernel_objs SOURCES)
if(NOT DIDED_BENCH_PRIMITIVES IN_LIST kernel_sources)
  list(APPEND bench_sources ${DIDED_BENCH_PRIMITIVES})
endif()
add_library(variant_bench OBJECT ${bench_sources})
target_link_libraries(variant_bench PRIVATE kernel_objs)

set(bench_elf ${CMAKE_BINARY_DIR}/kernel/dided-test-bench.elf)
dided_link_kernel(${bench_elf} kernel_objs embed_bench variant_bench)
dided_make_iso(${CMAKE_BINARY_DIR}/dided-test-bench.iso ${bench_elf})
add_custom_target(test-image-bench ALL DEPENDS ${CMAKE_BINARY_DIR}/dided-test-bench.iso)

# The bare Multiboot kernel (kernel/arch/i386/bench_bare.S): bench.py makes
# its ISO with grub-mkrescue in each run and times its first serial byte.
add_library(bench_bare OBJECT ${CMAKE_SOURCE_DIR}/kernel/arch/i386/bench_bare.S)
set(bench_bare_elf ${CMAKE_BINARY_DIR}/kernel/dided-bench-bare.elf)
dided_link_kernel(${bench_bare_elf} bench_bare)
add_custom_target(bench-bare-kernel ALL DEPENDS ${bench_bare_elf})
