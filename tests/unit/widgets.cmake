# The shared drawing library and widgets, compiled for the host over a
# fake of the ring-3 call routine that records the calls and paints a RAM
# canvas.
dided_unit_test(test_widgets tests/unit/test_widgets.cpp user/ui/widgets.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_widgets PRIVATE ${CMAKE_SOURCE_DIR}/user)
