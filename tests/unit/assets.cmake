# The artwork generator: test_assets runs the built assets program (target of
# tools/assets) and its recompression step into a temporary directory, as the
# build does, and decodes what they wrote with stb_image, the decoder the
# desktop uses.

if(TARGET assets)
  dided_unit_test(test_assets tests/unit/test_assets.cpp)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  target_compile_definitions(test_assets PRIVATE "ASSETS_TOOL=\"$<TARGET_FILE:assets>\""
    "ASSETS_PYTHON=\"${Python3_EXECUTABLE}\""
    "ASSETS_RECOMPRESS=\"${CMAKE_SOURCE_DIR}/tools/assets/recompress.py\"")
  add_dependencies(test_assets assets)
else()
  message(WARNING "tools/assets is not part of the tree: test_assets is not built")
endif()
