# The system, stream and random call groups: calls 3, 16, 29, 41, 47, 52
# over the real kernel log, call 49 over lib::rand, and the stream calls'
# routing and checks. CPUID comes from the fake processor's table; the
# paging manager's user-range check, the counters, the clock, power-off, the
# entropy routines and the terminal, input and file functions behind the
# stream calls are stand-ins inside the test.
dided_unit_test(test_system_calls tests/unit/test_system_calls.cpp
  kernel/syscalls/system.cpp kernel/syscalls/io.cpp kernel/syscalls/cpu_rnd.cpp
  kernel/syscalls/common.cpp kernel/lib/rnd.cpp)
