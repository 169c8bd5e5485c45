# Kernel core: formatter, conversions, memory helpers, log ring, panic.

dided_unit_test(test_kprint tests/unit/test_kprint.cpp)
dided_unit_test(test_convert tests/unit/test_convert.cpp)
dided_unit_test(test_mem tests/unit/test_mem.cpp)
dided_unit_test(test_kernel_log tests/unit/test_kernel_log.cpp)
dided_unit_test(test_panic tests/unit/test_panic.cpp)
