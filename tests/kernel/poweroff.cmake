# ACPI power-off after bring-up, with the other processors released: QEMU
# must end by itself.
dided_kernel_variant(poweroff
  ${CMAKE_SOURCE_DIR}/tests/kernel/poweroff.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/smp_checks.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/selftest.cpp)
