# The frame-hog test kernel: its first program `framehog` spawns
# /tests/framehog from the frame-hog test disk (build/framehogtest.img) as a
# terminal, which starts a ticker window and a spinner that holds a graphics
# frame while it spins in ring 3.
dided_user_test_program(framehog ${DIDED_TEST_COMMON} framehog/main.cpp)
target_include_directories(user_framehog_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_user_program(framehogchild ${DIDED_TEST_COMMON} framehog/child.cpp)
target_include_directories(user_framehogchild_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_test_disk(framehogtest 4M FILES ${DIDED_USER_IMAGE_framehogchild} /tests/framehog
  DEPENDS framehogchild_image)
