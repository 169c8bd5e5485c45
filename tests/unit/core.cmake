# Kernel core: formatter, conversions, memory helpers, log ring, panic, and
# the run-time type information.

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

# RTTI: kernel/core/rtti.cpp defines the same classes and __dynamic_cast as
# libstdc++. The probe half of test_rtti.cpp and rtti.cpp are compiled as
# kernel code, linked into one relocatable object, and every symbol in it is
# made local except the rtti_probe_* entry points. The probe's dynamic_casts
# and compiler-emitted type records thus bind to the kernel's code, and the
# test program keeps libstdc++'s.
add_library(rtti_probe_objs OBJECT
  ${CMAKE_SOURCE_DIR}/kernel/core/rtti.cpp ${CMAKE_SOURCE_DIR}/tests/unit/test_rtti.cpp)
target_include_directories(rtti_probe_objs PRIVATE ${CMAKE_SOURCE_DIR}/kernel)
target_compile_options(rtti_probe_objs PRIVATE ${DIDED_FREESTANDING_FLAGS})
target_compile_definitions(rtti_probe_objs PRIVATE DIDED_RTTI_PROBE)
set(RTTI_PROBE ${CMAKE_CURRENT_BINARY_DIR}/rtti_probe.o)
add_custom_command(OUTPUT ${RTTI_PROBE}
  COMMAND ${DIDED_LD} -m elf_i386 -r -o ${RTTI_PROBE}.all $<TARGET_OBJECTS:rtti_probe_objs>
  COMMAND ${DIDED_OBJCOPY} --wildcard --keep-global-symbol=rtti_probe_* ${RTTI_PROBE}.all ${RTTI_PROBE}
  DEPENDS rtti_probe_objs $<TARGET_OBJECTS:rtti_probe_objs>
  COMMAND_EXPAND_LISTS
  COMMENT "Isolating the kernel RTTI for test_rtti")
set_source_files_properties(${RTTI_PROBE} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
dided_unit_test(test_rtti tests/unit/test_rtti.cpp)
target_sources(test_rtti PRIVATE ${RTTI_PROBE})
