# The hostile-program suite and its disk.
#
#   hostile       first program of dided-test-hostile: the watcher; bad
#                 pointers to every pointer-taking call, and one child per
#                 fault case; needs the disk hostiletest.img
#   hostilechild  /hostile/child on that disk: does what its process name says
#                 (a fault case, "int N", a frame case, "term" or "pulse")
#
# The disk (build/hostiletest.img) holds /hostile/child and the text file
# /hostile/data ("hostile data 0123456789", which refused writes must leave
# alone).

dided_user_test_program(hostile ${DIDED_TEST_COMMON} hostile/main.cpp)
target_include_directories(user_hostile_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_user_program(hostilechild ${DIDED_TEST_COMMON} hostile/child.cpp)
target_include_directories(user_hostilechild_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

set(hostile_data ${CMAKE_CURRENT_BINARY_DIR}/hostile-data.txt)
file(GENERATE OUTPUT ${hostile_data} CONTENT "hostile data 0123456789")
dided_test_disk(hostiletest 2M DIRS /hostile
  FILES ${DIDED_USER_IMAGE_hostilechild} /hostile/child ${hostile_data} /hostile/data
  DEPENDS hostilechild_image)
