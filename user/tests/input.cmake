# inputcalls: first program of dided-test-inputcalls, which logs the events
# it receives with the input call and spawns itself from its test disk
# (build/inputtest.img, /tests/inputcalls) in its window and term roles.
dided_user_test_program(inputcalls ${DIDED_TEST_COMMON} input/main.cpp)
target_include_directories(user_inputcalls_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_test_disk(inputtest 4M FILES ${DIDED_USER_IMAGE_inputcalls} /tests/inputcalls
  DEPENDS inputcalls_image)
