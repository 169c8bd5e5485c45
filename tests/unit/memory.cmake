# Physical frames, paging and the kernel heap.
dided_unit_test(test_vmm tests/unit/test_vmm.cpp kernel/memory/vmm.cpp)
dided_unit_test(test_alloc tests/unit/test_alloc.cpp kernel/memory/alloc.cpp kernel/smp/smp.cpp
  FAKES fake_vmm.cpp fake_sched.cpp)
