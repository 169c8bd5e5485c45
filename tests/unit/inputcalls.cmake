# The input calls: call 9's order of checks and waits, and the standard-input
# read, with the queues, focus, terminal, clock and pointer target faked in
# tests/fakes/fake_input_env.cpp.
dided_unit_test(test_input_calls tests/unit/test_input_calls.cpp
  kernel/syscalls/input.cpp kernel/syscalls/common.cpp FAKES fake_input_env.cpp)
