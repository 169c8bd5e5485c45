# TLB shoot-down (single mappings, batches, nested batches) and the park
# rendezvous, observed from every released processor.
dided_kernel_variant(smp_tlb
  ${CMAKE_SOURCE_DIR}/tests/kernel/smp_tlb.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/smp_checks.cpp
  ${CMAKE_SOURCE_DIR}/tests/kernel/selftest.cpp)
