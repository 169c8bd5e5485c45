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

dided_test_disk(overlaptest 4M
  FILES ${DIDED_USER_IMAGE_ovlower} /tests/ovlower ${DIDED_USER_IMAGE_ovupper} /tests/ovupper
  DEPENDS ovlower_image ovupper_image)
