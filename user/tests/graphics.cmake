# The graphics test kernel: its first program `graphics` checks the graphics
# calls and draws the background layer, then spawns /tests/gfxwindow from the
# graphics test disk (build/graphicstest.img), which makes and moves a window.
dided_user_test_program(graphics ${DIDED_TEST_COMMON} graphics/main.cpp)
target_include_directories(user_graphics_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_user_program(gfxwindow ${DIDED_TEST_COMMON} graphics/window.cpp)
target_include_directories(user_gfxwindow_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_test_disk(graphicstest 4M FILES ${DIDED_USER_IMAGE_gfxwindow} /tests/gfxwindow
  DEPENDS gfxwindow_image)
