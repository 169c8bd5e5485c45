# The ring-3 call fuzzer and its disk.
#
#   fuzz        first program of dided-test-fuzz: warm-up, the systematic
#               pass, the random phase of four workers, the heap and page
#               counts before and after, a frame and a key at the end; needs
#               the disk fuzztest.img
#   fuzzhelper  /fuzz/helper on that disk: the systematic pass, the workers
#               and the other roles its process name picks
#
# The disk (build/fuzztest.img) holds /fuzz/helper, an empty /fuzz/empty, the
# directory /fuzz/scratch with the empty file /fuzz/scratch/sys (the calls
# write and create there) and, when DIDED_FUZZ_SEED is set, /fuzz/seed with
# that number: the run then uses it instead of a fresh seed, to replay a
# failure (cmake -DDIDED_FUZZ_SEED=<seed printed by the failed run>).

set(DIDED_FUZZ_SEED "" CACHE STRING "Seed of the fuzzing test kernel's random phase (empty: a new one each run)")

dided_user_test_program(fuzz ${DIDED_TEST_COMMON} fuzz/main.cpp fuzz/calls.cpp)
target_include_directories(user_fuzz_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_user_program(fuzzhelper ${DIDED_TEST_COMMON} fuzz/helper.cpp fuzz/calls.cpp)
target_include_directories(user_fuzzhelper_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

set(fuzz_disk_files
  ${DIDED_USER_IMAGE_fuzzhelper} /fuzz/helper
  ${empty_file} /fuzz/empty
  ${empty_file} /fuzz/scratch/sys)
set(fuzz_seed_file ${CMAKE_CURRENT_BINARY_DIR}/fuzz-seed.txt)
if(NOT DIDED_FUZZ_SEED STREQUAL "")
  file(GENERATE OUTPUT ${fuzz_seed_file} CONTENT "${DIDED_FUZZ_SEED}\n")
  list(APPEND fuzz_disk_files ${fuzz_seed_file} /fuzz/seed)
endif()
dided_test_disk(fuzztest 4M DIRS /fuzz/scratch FILES ${fuzz_disk_files} DEPENDS fuzzhelper_image)
