# The arithmetic of the calculator and the unit converter: decimal
# fixed-point numbers, the expression evaluator, the calculator's input
# line and the converter's tables. Plain logic over the runtime's decimal
# conversion (its text routines, linked with the fake call routine).
dided_unit_test(test_calculator tests/unit/test_calculator.cpp
  user/apps/calculator/decimal.cpp user/apps/calculator/expression.cpp user/apps/calculator/entry.cpp
  user/runtime/text.cpp FAKES fake_user_calls.cpp)
target_include_directories(test_calculator PRIVATE ${CMAKE_SOURCE_DIR}/user)

dided_unit_test(test_converter tests/unit/test_converter.cpp
  user/apps/calculator/decimal.cpp user/apps/unit_converter/convert.cpp user/runtime/text.cpp
  FAKES fake_user_calls.cpp)
target_include_directories(test_converter PRIVATE ${CMAKE_SOURCE_DIR}/user)
