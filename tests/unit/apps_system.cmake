# The logic of the file manager, the task manager and the system
# information applications, over the fake of the ring-3 call routine (its
# file tree, and handlers answering the process, thread and system calls).
dided_unit_test(test_file_manager tests/unit/test_file_manager.cpp user/apps/file_manager/listing.cpp
  user/apps/file_manager/actions.cpp user/ui/widgets.cpp user/runtime/arguments.cpp user/runtime/text.cpp
  FAKES fake_user_calls.cpp)
target_include_directories(test_file_manager PRIVATE ${CMAKE_SOURCE_DIR}/user)

dided_unit_test(test_task_manager tests/unit/test_task_manager.cpp user/apps/task_manager/task_list.cpp
  user/apps/system_info/system_text.cpp user/ui/messages.cpp user/runtime/text.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_task_manager PRIVATE ${CMAKE_SOURCE_DIR}/user)

dided_unit_test(test_system_info tests/unit/test_system_info.cpp user/apps/system_info/system_report.cpp
  user/apps/system_info/system_text.cpp user/runtime/text.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_system_info PRIVATE ${CMAKE_SOURCE_DIR}/user)
