# The overlap test kernel: its first program `overlap` draws the background
# layer and spawns /tests/ovlower and /tests/ovupper from the overlap test
# disk (build/overlaptest.img): two overlapping windows, the upper one with
# transparent holes, drawn in one long frame that must stay atomic.
dided_user_test_program(overlap ${DIDED_TEST_COMMON} overlap/main.cpp)
target_include_directories(user_overlap_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_user_program(ovlower ${DIDED_TEST_COMMON} overlap/lower.cpp)
target_include_directories(user_ovlower_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
dided_user_program(ovupper ${DIDED_TEST_COMMON} overlap/upper.cpp)
target_include_directories(user_ovupper_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

set(DIDED_OVERLAPTEST_DISK ${CMAKE_BINARY_DIR}/overlaptest.img)
set(overlap_stage ${CMAKE_CURRENT_BINARY_DIR}/overlaptest-root)
add_custom_command(OUTPUT ${DIDED_OVERLAPTEST_DISK}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${overlap_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${overlap_stage}/tests
  COMMAND ${CMAKE_COMMAND} -E copy ${DIDED_USER_IMAGE_ovlower} ${overlap_stage}/tests/ovlower
  COMMAND ${CMAKE_COMMAND} -E copy ${DIDED_USER_IMAGE_ovupper} ${overlap_stage}/tests/ovupper
  COMMAND $<TARGET_FILE:zarud> mkfs ${DIDED_OVERLAPTEST_DISK} --size 4M --from ${overlap_stage}
  DEPENDS zarud ovlower_image ovupper_image ${DIDED_USER_IMAGE_ovlower} ${DIDED_USER_IMAGE_ovupper}
  COMMENT "Making the overlap test disk ${DIDED_OVERLAPTEST_DISK}"
  VERBATIM)
add_custom_target(overlaptest_disk ALL DEPENDS ${DIDED_OVERLAPTEST_DISK})
