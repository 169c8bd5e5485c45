# The kernel lock's short paths: the processor index from the LDT register and the
# enter / leave variants of the interrupt entry.
dided_unit_test(test_smp_fast_path tests/unit/test_smp_fast_path.cpp kernel/smp/smp.cpp
  FAKES fake_sched.cpp)
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/kernel/syscalls/graphics.h)
  target_include_directories(test_smp_fast_path PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakes/stand_in)
endif()
