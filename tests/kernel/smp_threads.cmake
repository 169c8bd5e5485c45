# Kernel threads scheduled over every processor once they are released.
dided_kernel_variant(smp_threads
  ${CMAKE_SOURCE_DIR}/tests/kernel/smp_threads.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/smp_checks.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/selftest.cpp)
