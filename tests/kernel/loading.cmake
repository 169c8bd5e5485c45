# Stops at the end of bring-up with the loading screen still shown.
dided_kernel_variant(loading ${CMAKE_SOURCE_DIR}/tests/kernel/loading.cpp)
