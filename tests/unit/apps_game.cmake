# The memory game's rules (user/apps/memory_hunter/game.cpp), over the fake
# call layer for call 49 and the ticks.
dided_unit_test(test_memory_game tests/unit/test_memory_game.cpp user/apps/memory_hunter/game.cpp
  FAKES fake_user_calls.cpp)
target_include_directories(test_memory_game PRIVATE ${CMAKE_SOURCE_DIR}/user)
