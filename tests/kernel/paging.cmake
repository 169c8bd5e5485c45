# Paging, heap growth and the timer, checked from inside a booted kernel;
# ends with a deliberate kernel page fault.
dided_kernel_variant(paging
  ${CMAKE_SOURCE_DIR}/tests/kernel/paging.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/paging_checks.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/selftest.cpp)
