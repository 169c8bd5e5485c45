"""A kernel panic stops every processor before the panic screen is drawn.
The paging test kernel starts its other processors and then panics on a
deliberate kernel page fault; every other online processor must have taken
the panicking processor's non-maskable interrupt and halted (its entry of
kernel::smp::stopped is 1), while the panicking one draws the panic screen."""

import struct

from harness import case, expect, main

PANIC_BACKGROUND = 0x300000


@case(image="paging", smp=4, timeout=90, panic_fails=False)
def panic_stops_every_processor(vm):
    vm.wait_line("[kernel::panic]=Paged Error")
    vm.wait_pixel(0, 0, PANIC_BACKGROUND)

    def words(name):
        symbol = vm.symbols.find(name, "kernel::smp")
        return struct.unpack(f"<{symbol.size // 4}I", vm.read_memory(symbol.address, symbol.size))

    def all_stopped():
        online, stopped = words("online"), words("stopped")
        others = [cpu for cpu in range(1, len(online)) if online[cpu]]
        return others if others and all(stopped[cpu] == 1 for cpu in others) else None

    others = vm.wait_until(all_stopped, "every other online processor stopped", timeout=20)
    expect(len(others) == 3, f"processors online besides the bootstrap one: {others}")
    expect(words("stopped")[0] == 0, "the panicking processor marked itself stopped")
    expect(vm.read_u32("stop_requested_flag", "kernel::smp") == 1, "no stop was requested")


if __name__ == "__main__":
    main()
