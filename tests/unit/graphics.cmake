# Graphics: the frame buffer, composition and the kernel's own screens, run
# over a host pixel array. The font table is generated from the console font
# exactly as for the kernel.

find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_file(DIDED_CONSOLE_FONT NAMES Lat15-VGA16.psf.gz default8x16.psf.gz
  PATHS /usr/share/consolefonts /usr/share/kbd/consolefonts NO_DEFAULT_PATH REQUIRED
  DOC "8x16 PSF console font the kernel font is generated from (Debian console-setup-linux)")

set(GRAPHICS_TEST_FONT ${CMAKE_CURRENT_BINARY_DIR}/generated/graphics/font8x16.cpp)
add_custom_command(OUTPUT ${GRAPHICS_TEST_FONT}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/gen-font.py ${DIDED_CONSOLE_FONT} ${GRAPHICS_TEST_FONT}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen-font.py ${DIDED_CONSOLE_FONT}
  COMMENT "Generating the 8x16 font for the graphics tests"
  VERBATIM)
# One target owns the generated file, so parallel builds generate it once.
add_library(host_font STATIC ${GRAPHICS_TEST_FONT})
target_include_directories(host_font PRIVATE ${CMAKE_SOURCE_DIR}/kernel)
target_compile_options(host_font PRIVATE ${HOST_TEST_FLAGS})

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
