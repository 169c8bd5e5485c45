# inputcalls: first program of dided-test-inputcalls, which logs the events
# it receives with the input call and spawns itself from its test disk
# (build/inputtest.img, /tests/inputcalls) in its window and term roles.
dided_user_test_program(inputcalls ${DIDED_TEST_COMMON} input/main.cpp)
target_include_directories(user_inputcalls_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

set(DIDED_INPUTTEST_DISK ${CMAKE_BINARY_DIR}/inputtest.img)
set(inputtest_stage ${CMAKE_CURRENT_BINARY_DIR}/inputtest-root)
add_custom_command(OUTPUT ${DIDED_INPUTTEST_DISK}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${inputtest_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${inputtest_stage}/tests
  COMMAND ${CMAKE_COMMAND} -E copy ${DIDED_USER_IMAGE_inputcalls} ${inputtest_stage}/tests/inputcalls
  COMMAND $<TARGET_FILE:zarud> mkfs ${DIDED_INPUTTEST_DISK} --size 4M --from ${inputtest_stage}
  DEPENDS zarud inputcalls_image ${DIDED_USER_IMAGE_inputcalls}
  COMMENT "Making the input-call test disk ${DIDED_INPUTTEST_DISK}"
  VERBATIM)
add_custom_target(inputtest_disk ALL DEPENDS ${DIDED_INPUTTEST_DISK})
