# The user runtime's process questions over the fake call routine.
dided_unit_test(test_user_process tests/unit/test_user_process.cpp user/runtime/process.cpp
  FAKES fake_user_calls.cpp)
target_include_directories(test_user_process PRIVATE ${CMAKE_SOURCE_DIR}/user)

# The runtime's text routines (decimal conversion, number, time and date formats).
dided_unit_test(test_user_text tests/unit/test_user_text.cpp user/runtime/text.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_user_text PRIVATE ${CMAKE_SOURCE_DIR}/user)

# The runtime's argument list: splitting the argument string, reading it with call 58.
dided_unit_test(test_arguments tests/unit/test_arguments.cpp user/runtime/arguments.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_arguments PRIVATE ${CMAKE_SOURCE_DIR}/user)
