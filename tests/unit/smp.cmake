# Processor start-up: kernel::smp::initialize, the started processors' entry
# and their release, against a model of local APICs, the 8254's channel 2 and
# processors that run the entry on stacks of their own. The real start-up
# program is linked in, so its copy and its GDT are checked byte for byte.
dided_unit_test(test_smp_startup tests/unit/test_smp_startup.cpp kernel/smp/smp.cpp
  kernel/arch/i386/firmware/trampoline.S
  FAKES fake_sched.cpp)
