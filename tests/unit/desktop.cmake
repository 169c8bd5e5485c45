# The desktop shell over the fake call routine, with the console and the
# picture loader stood in for by the test.
dided_unit_test(test_desktop tests/unit/test_desktop.cpp
  user/desktop/desktop.cpp user/ui/widgets.cpp user/runtime/process.cpp user/runtime/text.cpp
  FAKES fake_user_calls.cpp)
target_include_directories(test_desktop PRIVATE ${CMAKE_SOURCE_DIR}/user)
