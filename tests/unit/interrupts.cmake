# Descriptor tables, interrupt dispatch, the interval timer and the kernel lock.
dided_unit_test(test_descriptortables tests/unit/test_descriptortables.cpp
  kernel/interrupts/descriptortables.cpp kernel/interrupts/isr.cpp
  kernel/interrupts/timer.cpp kernel/smp/smp.cpp
  FAKES fake_sched.cpp fake_tables.cpp)
dided_unit_test(test_isr tests/unit/test_isr.cpp
  kernel/interrupts/isr.cpp kernel/interrupts/timer.cpp kernel/smp/smp.cpp
  kernel/arch/i386/interrupt.S
  FAKES fake_sched.cpp)
dided_unit_test(test_timer tests/unit/test_timer.cpp kernel/interrupts/timer.cpp)
dided_unit_test(test_smp_lock tests/unit/test_smp_lock.cpp kernel/smp/smp.cpp
  FAKES fake_sched.cpp)

# The lock asks the graphics-call unit whether a frame is open; until that
# unit exists its declaration comes from the stand-in folder.
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/kernel/syscalls/graphics.h)
  foreach(lock_test test_descriptortables test_isr test_smp_lock)
    target_include_directories(${lock_test} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakes/stand_in)
  endforeach()
endif()
