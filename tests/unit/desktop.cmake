# The desktop shell over the fake call routine, with the console and the
# picture loader stood in for by the test.
dided_unit_test(test_desktop tests/unit/test_desktop.cpp
  user/desktop/desktop.cpp user/ui/widgets.cpp user/runtime/process.cpp user/runtime/text.cpp
  FAKES fake_user_calls.cpp fake_desktop_parts.cpp)
target_include_directories(test_desktop PRIVATE ${CMAKE_SOURCE_DIR}/user)

# The program's start: the screen-size check and the first picture. main is
# renamed so it does not meet GoogleTest's.
dided_unit_test(test_desktop_start tests/unit/test_desktop_start.cpp
  user/desktop/main.cpp user/desktop/desktop.cpp user/ui/widgets.cpp user/runtime/process.cpp
  user/runtime/text.cpp FAKES fake_user_calls.cpp fake_desktop_parts.cpp)
target_include_directories(test_desktop_start PRIVATE ${CMAKE_SOURCE_DIR}/user)
target_compile_definitions(test_desktop_start PRIVATE main=desktop_main)
