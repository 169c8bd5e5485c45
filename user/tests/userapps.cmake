# The disk of the applications' system tests (tests/system/test_apps_files.py):
# build/appstest.img is the default disk with, in addition,
#   /home/not.txt    a short note for the notepad and the file manager
#   /home/bozuk.png  a text file named like a picture, for the image viewer
#   /tests/loop.bin  the console's endless test program (echo.cmake), the
#                    hanging program the task manager and kill are tried on
set(apps_disk ${CMAKE_BINARY_DIR}/appstest.img)
set(apps_note ${CMAKE_CURRENT_BINARY_DIR}/apps-note.txt)
file(GENERATE OUTPUT ${apps_note} CONTENT "Ilk not satiri\n")
set(apps_broken ${CMAKE_CURRENT_BINARY_DIR}/apps-broken.png)
file(GENERATE OUTPUT ${apps_broken} CONTENT "bu bir PNG degil\n")
add_custom_command(OUTPUT ${apps_disk}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/disk.img ${apps_disk}
  COMMAND $<TARGET_FILE:zarud> put ${apps_disk} ${apps_note} /home/not.txt
  COMMAND $<TARGET_FILE:zarud> put ${apps_disk} ${apps_broken} /home/bozuk.png
  COMMAND $<TARGET_FILE:zarud> put ${apps_disk} ${DIDED_USER_IMAGE_console_loop} /tests/loop.bin
  DEPENDS disk_image ${CMAKE_BINARY_DIR}/disk.img zarud console_loop_image ${DIDED_USER_IMAGE_console_loop}
          ${apps_note} ${apps_broken}
  COMMENT "Making the applications' test disk ${apps_disk}"
  VERBATIM)
add_custom_target(appstest_disk ALL DEPENDS ${apps_disk})
