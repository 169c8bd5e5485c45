# Graphics: the frame buffer, composition and the kernel's own screens, run
# over a host pixel array. The font is the kernel's own generated table
# (host_font, kernel/CMakeLists.txt).

dided_unit_test(test_frame_buffer tests/unit/test_frame_buffer.cpp kernel/graphics/frame_buffer.cpp
  FAKES fake_fb_env.cpp)
target_link_libraries(test_frame_buffer PRIVATE host_font)

dided_unit_test(test_screen tests/unit/test_screen.cpp kernel/core/screen.cpp kernel/graphics/frame_buffer.cpp
  FAKES fake_fb_env.cpp)
target_link_libraries(test_screen PRIVATE host_font)

dided_unit_test(test_windows tests/unit/test_windows.cpp kernel/graphics/frame_buffer.cpp
  FAKES fake_fb_env.cpp)
target_link_libraries(test_windows PRIVATE host_font)

dided_unit_test(test_pixel_format tests/unit/test_pixel_format.cpp kernel/graphics/frame_buffer.cpp
  FAKES fake_fb_env.cpp)
target_link_libraries(test_pixel_format PRIVATE host_font)
