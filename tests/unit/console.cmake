# The command console (user/console) over the fake ring-3 call layer: its
# file tree answers the file calls, a test handler the process, terminal,
# clock and log calls.
dided_unit_test(test_shell tests/unit/test_shell.cpp
  user/console/shell.cpp
  user/console/output.cpp
  user/console/history.cpp
  user/console/commands.cpp
  user/console/paths.cpp
  user/console/view.cpp
  user/ui/widgets.cpp
  user/ui/messages.cpp
  user/runtime/arguments.cpp
  user/runtime/text.cpp
  user/runtime/process.cpp
  FAKES fake_user_calls.cpp)
target_include_directories(test_shell PRIVATE ${CMAKE_SOURCE_DIR}/user)
