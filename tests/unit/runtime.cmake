# The user runtime's process questions over the fake call routine.
dided_unit_test(test_user_process tests/unit/test_user_process.cpp user/runtime/process.cpp
  FAKES fake_user_calls.cpp)
target_include_directories(test_user_process PRIVATE ${CMAKE_SOURCE_DIR}/user)
