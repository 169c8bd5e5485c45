# The host fuzz targets live in tests/fuzz (a clang project of their own,
# with its CTest tests fuzz.zarud, fuzz.zarud_tool and fuzz.png).
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/tests/fuzz)
