# The image viewer's model over the fake call routine: its PNG files are
# written with stb_image_write into the fake file tree and read back by the
# desktop's loader.
dided_unit_test(test_image_viewer tests/unit/test_image_viewer.cpp user/apps/image_viewer/picture.cpp
  user/desktop/images.cpp user/runtime/text.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_image_viewer PRIVATE ${CMAKE_SOURCE_DIR}/user)
