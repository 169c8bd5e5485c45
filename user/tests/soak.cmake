# The soak test kernel and its disk.
#
#   soak        first program of dided-test-soak: DIDED_SOAK_ROUNDS rounds
#               (1000) of spawning and ending helpers, threads, file reads,
#               writes and creation, and windows, with the kernel heap, free
#               pages, process and thread counts checked every 100 rounds;
#               run by `make soak` (tests/system/soak.py), not by ctest
#   soakhelper  /soak/helper on that disk, spawned in the roles of soak/soak.h
#
# The disk (build/soaktest.img) holds /soak/helper, /soak/data/pattern.bin
# (6400 bytes: "0123456789abcdefghijklmnopqrstuv" over and over), the files
# /soak/data/state.txt and /soak/data/child.txt that the run rewrites, and the
# empty directory /soak/new where it creates files and directories.

set(DIDED_SOAK_ROUNDS 1000 CACHE STRING "Rounds of the soak test program")

dided_user_test_program(soak ${DIDED_TEST_COMMON} soak/main.cpp)
target_include_directories(user_soak_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(user_soak_objects PRIVATE DIDED_SOAK_ROUNDS=${DIDED_SOAK_ROUNDS})

dided_user_program(soakhelper ${DIDED_TEST_COMMON} soak/helper.cpp)
target_include_directories(user_soakhelper_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

string(REPEAT "0123456789abcdefghijklmnopqrstuv" 200 soak_pattern)
set(soak_pattern_file ${CMAKE_CURRENT_BINARY_DIR}/soak-pattern.bin)
file(GENERATE OUTPUT ${soak_pattern_file} CONTENT "${soak_pattern}")
set(soak_start_file ${CMAKE_CURRENT_BINARY_DIR}/soak-start.txt)
file(GENERATE OUTPUT ${soak_start_file} CONTENT "bos\n")

dided_test_disk(soaktest 4M DIRS /soak/new
  FILES ${DIDED_USER_IMAGE_soakhelper} /soak/helper
        ${soak_pattern_file} /soak/data/pattern.bin
        ${soak_start_file} /soak/data/state.txt
        ${soak_start_file} /soak/data/child.txt
  DEPENDS soakhelper_image)
