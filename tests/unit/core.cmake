# Kernel core: formatter, conversions, memory helpers, log ring, panic.

dided_unit_test(test_kprint tests/unit/test_kprint.cpp)
dided_unit_test(test_convert tests/unit/test_convert.cpp)
# With the user runtime's memory routines, renamed like the kernel's.
dided_unit_test(test_mem tests/unit/test_mem.cpp user/runtime/memory.cpp)
target_include_directories(test_mem PRIVATE ${CMAKE_SOURCE_DIR}/user)
set_source_files_properties(${CMAKE_SOURCE_DIR}/user/runtime/memory.cpp TARGET_DIRECTORY test_mem PROPERTIES
  COMPILE_DEFINITIONS
  "memcpy=runtime_memcpy;memmove=runtime_memmove;memset=runtime_memset;memcmp=runtime_memcmp;strcmp=runtime_strcmp;strncmp=runtime_strncmp;strlen=runtime_strlen")
dided_unit_test(test_kernel_log tests/unit/test_kernel_log.cpp)
dided_unit_test(test_panic tests/unit/test_panic.cpp)

# The entry checks and the log's COM2 mirror.
dided_unit_test(test_boot_check tests/unit/test_boot_check.cpp kernel/core/boot_check.cpp
  kernel/core/screen.cpp kernel/graphics/frame_buffer.cpp kernel/memory/vmm.cpp
  kernel/devices/serial_device.cpp FAKES fake_uart.cpp)
target_link_libraries(test_boot_check PRIVATE host_font)
