# docs/programming.md, the programmer's guide, against what it describes.
#
# docs.example_matches: every listing introduced by a line
# "<!-- example: PATH -->" must be the file PATH byte for byte, and both files
# of the example user/examples/hello must be listed.
# unit.test_call_guide: the guide's call tables and the wrappers it writes
# out against the list of calls in abi/syscalls.h, and the drawing routines
# it writes out against user/ui/widgets.h (test_call_guide.cpp).
#
# Included by tests/unit/CMakeLists.txt, this file registers both tests; run
# with cmake -P (GUIDE and ROOT set), it is the listing check itself.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
  file(READ ${GUIDE} guide)
  set(required user/examples/hello/main.cpp user/examples/hello/CMakeLists.txt)
  set(checked)
  set(rest "${guide}")
  while(TRUE)
    string(FIND "${rest}" "<!-- example: " marker)
    if(marker EQUAL -1)
      break()
    endif()
    math(EXPR after_marker "${marker} + 14")
    string(SUBSTRING "${rest}" ${after_marker} -1 rest)
    string(FIND "${rest}" " -->\n" end_of_path)
    if(end_of_path EQUAL -1)
      message(FATAL_ERROR "an example marker without its closing ' -->'")
    endif()
    string(SUBSTRING "${rest}" 0 ${end_of_path} path)
    math(EXPR after_line "${end_of_path} + 5")
    string(SUBSTRING "${rest}" ${after_line} -1 rest)
    # The fence line "```LANGUAGE" comes right after the marker.
    string(FIND "${rest}" "\n" end_of_fence)
    string(SUBSTRING "${rest}" 0 3 fence)
    if(NOT fence STREQUAL "```" OR end_of_fence EQUAL -1)
      message(FATAL_ERROR "the listing of ${path} does not start right after its marker")
    endif()
    math(EXPR body_start "${end_of_fence} + 1")
    string(SUBSTRING "${rest}" ${body_start} -1 rest)
    string(FIND "${rest}" "\n```" body_end)
    if(body_end EQUAL -1)
      message(FATAL_ERROR "the listing of ${path} is not closed")
    endif()
    math(EXPR body_length "${body_end} + 1")
    string(SUBSTRING "${rest}" 0 ${body_length} listing)
    string(SUBSTRING "${rest}" ${body_length} -1 rest)
    if(NOT EXISTS ${ROOT}/${path})
      message(FATAL_ERROR "the guide lists ${path}, which does not exist")
    endif()
    file(READ ${ROOT}/${path} source)
    if(NOT listing STREQUAL source)
      message(FATAL_ERROR "the listing of ${path} in ${GUIDE} differs from the file")
    endif()
    list(APPEND checked ${path})
  endwhile()
  foreach(path ${required})
    if(NOT path IN_LIST checked)
      message(FATAL_ERROR "the guide does not list ${path}")
    endif()
  endforeach()
  list(LENGTH checked count)
  message(STATUS "${count} listings match their files")
  return()
endif()

add_test(NAME docs.example_matches
  COMMAND ${CMAKE_COMMAND} -DGUIDE=${CMAKE_SOURCE_DIR}/docs/programming.md -DROOT=${CMAKE_SOURCE_DIR}
          -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(docs.example_matches PROPERTIES TIMEOUT 30 LABELS unit)

dided_unit_test(test_call_guide tests/unit/test_call_guide.cpp)
target_compile_definitions(test_call_guide PRIVATE DIDED_GUIDE_PATH="${CMAKE_SOURCE_DIR}/docs/programming.md"
  DIDED_WIDGETS_PATH="${CMAKE_SOURCE_DIR}/user/ui/widgets.h")
# GCC 12 reports a false maybe-uninitialized inside libstdc++'s std::regex when
# it is built with the sanitizers; the warning is off for this file alone.
target_compile_options(test_call_guide PRIVATE -Wno-maybe-uninitialized)
