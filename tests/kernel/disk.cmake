# ZARUD over the emulated IDE disk: create, write, read back, remount.
dided_kernel_variant(disk
  ${CMAKE_SOURCE_DIR}/tests/kernel/disk.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/selftest.cpp)
