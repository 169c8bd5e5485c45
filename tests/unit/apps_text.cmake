# The notepad's editing buffer and file access, and the clock's calendar
# and dial arithmetic: the logic of the two applications apart from their
# drawing, compiled for the host (file access over the fake call routine's
# file tree).
dided_unit_test(test_text_buffer tests/unit/test_text_buffer.cpp
  user/apps/notepad/text_buffer.cpp user/apps/notepad/document.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_text_buffer PRIVATE ${CMAKE_SOURCE_DIR}/user)
dided_unit_test(test_calendar tests/unit/test_calendar.cpp
  user/apps/clock/calendar.cpp user/apps/clock/dial.cpp user/runtime/text.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_calendar PRIVATE ${CMAKE_SOURCE_DIR}/user)
