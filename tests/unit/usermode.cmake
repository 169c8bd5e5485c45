# Processes, user address spaces, the user heap and the terminal streams.
# test_process compiles kernel/task/thread.cpp into itself (thread_fixture.h);
# the user-mode programs compile thread.cpp and user_mode.cpp into themselves
# (user_mode_fixture.h) and run them over the host stand-in of the paging
# manager, which maps real memory at the user addresses.
dided_unit_test(test_process tests/unit/test_process.cpp FAKES fake_thread_env.cpp)
foreach(user_mode_test test_user_mode test_user_heap test_terminal)
  dided_unit_test(${user_mode_test} tests/unit/${user_mode_test}.cpp FAKES fake_thread_env.cpp)
endforeach()

# The process group's argument and ending calls (kernel/syscalls/process.cpp)
# over the same fixture, with the real user-pointer checks and copies.
dided_unit_test(test_process_calls tests/unit/test_process_calls.cpp kernel/syscalls/process.cpp
  kernel/syscalls/common.cpp FAKES fake_thread_env.cpp)
