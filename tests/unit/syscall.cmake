# The system-call entry: dispatch rules, the routing of every number to the
# group the list in abi/syscalls.h names, and the user-string copies, with
# the paging manager's user-range check and the call groups replaced by
# recording stand-ins inside the test.
dided_unit_test(test_syscall tests/unit/test_syscall.cpp
  kernel/syscalls/syscall.cpp kernel/syscalls/common.cpp)
