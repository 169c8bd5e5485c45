# The power-cut writer and its two disks.
#
#   powercut  first program of dided-test-powercut: on powercut.img (an
#             empty /pc) it checks its files and writes new versions of
#             them while tests/system/test_powercut.py cuts the power; on
#             fulltest.img (an empty /full, 64 KiB: 11 blocks) it fills the
#             disk and the inode table and checks the -28 answers.

dided_user_test_program(powercut ${DIDED_TEST_COMMON} powercut/main.cpp)
target_include_directories(user_powercut_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_test_disk(powercut 1M DIRS /pc)
dided_test_disk(fulltest 64K DIRS /full)
