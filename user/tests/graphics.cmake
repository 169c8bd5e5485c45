# The graphics test kernel: its first program `graphics` checks the graphics
# calls and draws the background layer, then spawns /tests/gfxwindow from the
# graphics test disk (build/graphicstest.img), which makes and moves a window.
dided_user_test_program(graphics ${DIDED_TEST_COMMON} graphics/main.cpp)
target_include_directories(user_graphics_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_user_program(gfxwindow ${DIDED_TEST_COMMON} graphics/window.cpp)
target_include_directories(user_gfxwindow_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

set(DIDED_GRAPHICSTEST_DISK ${CMAKE_BINARY_DIR}/graphicstest.img)
set(graphics_stage ${CMAKE_CURRENT_BINARY_DIR}/graphicstest-root)
add_custom_command(OUTPUT ${DIDED_GRAPHICSTEST_DISK}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${graphics_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${graphics_stage}/tests
  COMMAND ${CMAKE_COMMAND} -E copy ${DIDED_USER_IMAGE_gfxwindow} ${graphics_stage}/tests/gfxwindow
  COMMAND $<TARGET_FILE:zarud> mkfs ${DIDED_GRAPHICSTEST_DISK} --size 4M --from ${graphics_stage}
  DEPENDS zarud gfxwindow_image ${DIDED_USER_IMAGE_gfxwindow}
  COMMENT "Making the graphics test disk ${DIDED_GRAPHICSTEST_DISK}"
  VERBATIM)
add_custom_target(graphicstest_disk ALL DEPENDS ${DIDED_GRAPHICSTEST_DISK})
