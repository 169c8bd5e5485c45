# The desktop's PNG loader and its wallpaper dialog, compiled for the host
# over the fake of the ring-3 call routine (heap, file tree, drawing calls).
# The tests write their PNG files with stb_image_write.
dided_unit_test(test_images tests/unit/test_images.cpp user/desktop/images.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_images PRIVATE ${CMAKE_SOURCE_DIR}/user)

dided_unit_test(test_wallpaper tests/unit/test_wallpaper.cpp user/desktop/wallpaper.cpp user/desktop/images.cpp
  user/ui/widgets.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_wallpaper PRIVATE ${CMAKE_SOURCE_DIR}/user)
