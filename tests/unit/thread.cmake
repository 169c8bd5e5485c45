# Thread and process tables and the scheduler. Both programs compile
# kernel/task/thread.cpp into themselves (through thread_fixture.h) so that
# they can reach its file-local tables.
set(THREAD_TEST_FAKES FAKES fake_thread_env.cpp)
foreach(thread_test test_thread test_scheduler)
  dided_unit_test(${thread_test} tests/unit/${thread_test}.cpp ${THREAD_TEST_FAKES})
  # <cxxabi.h> (pulled in by GoogleTest only to demangle type names) defines
  # `namespace abi` as an alias, which clashes with the records' namespace.
  target_compile_definitions(${thread_test} PRIVATE GTEST_HAS_CXXABI_H_=0)
endforeach()
