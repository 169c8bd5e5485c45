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

set(DIDED_FILES_DISK ${CMAKE_BINARY_DIR}/filestest.img)
set(files_stage ${CMAKE_CURRENT_BINARY_DIR}/filestest-root)
add_custom_command(OUTPUT ${DIDED_FILES_DISK}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${files_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${files_stage}/bin ${files_stage}/data/dir
  COMMAND ${CMAKE_COMMAND} -E copy ${DIDED_USER_IMAGE_fileshelper} ${files_stage}/bin/fileshelper
  COMMAND ${CMAKE_COMMAND} -E copy ${files_pattern_file} ${files_stage}/data/pattern.bin
  COMMAND $<TARGET_FILE:zarud> mkfs ${DIDED_FILES_DISK} --size 2M --from ${files_stage}
  DEPENDS zarud fileshelper_image ${DIDED_USER_IMAGE_fileshelper} ${files_pattern_file}
  COMMENT "Making the file-call test disk ${DIDED_FILES_DISK}"
  VERBATIM)
add_custom_target(filestest_disk ALL DEPENDS ${DIDED_FILES_DISK})
