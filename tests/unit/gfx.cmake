# The graphics calls: results and limits of every call, the clip stack, alpha
# blending, the mouse pointer on the hardware buffer and the kernel's window
# entry points, over a host pixel array standing in for the frame buffer. The
# user-memory check, the caller's process id and the input focus are faked
# inside the test. The font is the kernel's (host_font, kernel/CMakeLists.txt).
dided_unit_test(test_graphics_calls tests/unit/test_graphics_calls.cpp
  kernel/syscalls/graphics.cpp kernel/syscalls/common.cpp kernel/graphics/frame_buffer.cpp
  FAKES fake_fb_env.cpp fake_process_records.cpp)
target_link_libraries(test_graphics_calls PRIVATE host_font)
