# Logs every key and mouse event the PS/2 drivers queue.
dided_kernel_variant(input ${CMAKE_SOURCE_DIR}/tests/kernel/input.cpp)
