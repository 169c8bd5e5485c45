# systemcalls: first program of dided-test-systemcalls, which checks the
# tick, kernel-log, system-information, clock, random and stream calls, prints
# "N passed, N failed" and switches the machine off (no disk needed).
dided_user_test_program(systemcalls ${DIDED_TEST_COMMON} system/main.cpp)
target_include_directories(user_systemcalls_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
