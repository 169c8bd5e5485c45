# The PS/2 keyboard and mouse drivers against the 8042 model. Each program
# compiles its driver's source into itself (to start every test from a
# fresh driver) and links the real interrupt dispatcher, so that interrupts
# reach the drivers on the vectors they registered, under the kernel lock.
set(PS2_DISPATCH kernel/interrupts/isr.cpp kernel/interrupts/timer.cpp kernel/smp/smp.cpp)
dided_unit_test(test_keyboard tests/unit/test_keyboard.cpp kernel/devices/keymap.cpp ${PS2_DISPATCH}
  FAKES fake_8042.cpp fake_sched.cpp)
dided_unit_test(test_mouse tests/unit/test_mouse.cpp ${PS2_DISPATCH}
  FAKES fake_8042.cpp fake_sched.cpp)
