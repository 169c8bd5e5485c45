# Kernel threads that sleep, yield and exit on the boot processor.
dided_kernel_variant(threads
  ${CMAKE_SOURCE_DIR}/tests/kernel/threads.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/selftest.cpp)
