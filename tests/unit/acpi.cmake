# ACPI: processor discovery from the MADT, and power-off from the FADT and DSDT.
dided_unit_test(test_topology tests/unit/test_topology.cpp kernel/smp/topology.cpp kernel/firmware/acpi.cpp)
dided_unit_test(test_acpi tests/unit/test_acpi.cpp kernel/firmware/acpi.cpp)
