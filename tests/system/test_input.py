"""Keys and mouse movements sent like a person's reach the PS/2 drivers'
queues as the right characters and events."""

from harness import case, main


@case(image="input", smp=1, mem=128, timeout=60)
def ps2_input(vm):
    vm.wait_lines(["Klavye: PS/2 IRQ1", "Fare: PS/2 IRQ12 hazir", "[input] ready"])
    for key, code in [("a", "61"), ("shift-a", "41"), ("ctrl-c", "3"), ("up", "E2"), ("kp_enter", "A")]:
        vm.sendkey(key)
        vm.wait_line(f"[input] key={code}")
    vm.mouse_move(5, 0)
    vm.wait_line("[input] mouse dx=5 dy=0 b=0")
    vm.mouse_button(1)
    vm.wait_line("[input] mouse dx=0 dy=0 b=1")
    vm.mouse_button(0)
    vm.mouse_move(0, 7)  # QEMU's positive dy is down; the mouse reports up as positive
    vm.wait_line("[input] mouse dx=0 dy=-7 b=0")


if __name__ == "__main__":
    main()
