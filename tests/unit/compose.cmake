# The frame buffer's span paths (composition, rectangle fills, image rows)
# against per-pixel models over random window stacks and layers.
dided_unit_test(test_compose_equivalence tests/unit/test_compose_equivalence.cpp kernel/graphics/frame_buffer.cpp
  FAKES fake_fb_env.cpp)
target_link_libraries(test_compose_equivalence PRIVATE host_font)
