# The file-call test program and its disk.
#
#   files        first program of dided-test-files: the file calls with their
#                errors, descriptors of other and of ended processes, the
#                speaker and serial calls; needs the disk filestest.img
#   fileshelper  /bin/fileshelper on that disk, spawned by files
#
# The disk (build/filestest.img) holds /bin/fileshelper, /data/pattern.bin
# (6400 bytes: "0123456789abcdef" over and over) and an empty /data/dir.

dided_user_test_program(files ${DIDED_TEST_COMMON} files/main.cpp)
target_include_directories(user_files_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_user_program(fileshelper ${DIDED_TEST_COMMON} files/helper.cpp)
target_include_directories(user_fileshelper_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

string(REPEAT "0123456789abcdef" 400 files_pattern)
set(files_pattern_file ${CMAKE_CURRENT_BINARY_DIR}/files-pattern.bin)
file(GENERATE OUTPUT ${files_pattern_file} CONTENT "${files_pattern}")

dided_test_disk(filestest 2M DIRS /data/dir
  FILES ${DIDED_USER_IMAGE_fileshelper} /bin/fileshelper ${files_pattern_file} /data/pattern.bin
  DEPENDS fileshelper_image)
