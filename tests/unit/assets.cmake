# The artwork generator: test_assets runs the built assets program (target of
# tools/assets) into a temporary directory and decodes what it wrote with
# stb_image, the decoder the desktop uses.

if(TARGET assets)
  dided_unit_test(test_assets tests/unit/test_assets.cpp)
  target_compile_definitions(test_assets PRIVATE "ASSETS_TOOL=\"$<TARGET_FILE:assets>\"")
  add_dependencies(test_assets assets)
else()
  message(WARNING "tools/assets is not part of the tree: test_assets is not built")
endif()
