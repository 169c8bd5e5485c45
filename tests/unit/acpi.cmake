# ACPI: processor discovery from the MADT, and power-off from the FADT and DSDT.
dided_unit_test(test_topology tests/unit/test_topology.cpp kernel/smp/topology.cpp kernel/smp/acpi.cpp)
dided_unit_test(test_acpi tests/unit/test_acpi.cpp kernel/smp/acpi.cpp)
