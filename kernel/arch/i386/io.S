/* Small processor primitives used by the kernel's C++ (see cpu.h). */
.section .text

.macro FUNC name
.global \name
.type \name, @function
\name:
.endm

FUNC disable_interrupt
    cli
    ret
FUNC enable_interrupt
    sti
    ret
FUNC cpu_halt
    hlt
    ret
FUNC cpu_pause
    pause
    ret
FUNC read_eflags
    pushf
    pop %eax
    ret

FUNC outb
    mov 4(%esp), %edx
    mov 8(%esp), %eax
    outb %al, %dx
    ret
FUNC inb
    mov 4(%esp), %edx
    xor %eax, %eax
    inb %dx, %al
    ret
FUNC outw
    mov 4(%esp), %edx
    mov 8(%esp), %eax
    outw %ax, %dx
    ret
FUNC inw
    mov 4(%esp), %edx
    xor %eax, %eax
    inw %dx, %ax
    ret
FUNC insw
    push %edi
    mov 8(%esp), %edx
    mov 12(%esp), %edi
    mov 16(%esp), %ecx
    rep insw
    pop %edi
    ret
FUNC outsw
    push %esi
    mov 8(%esp), %edx
    mov 12(%esp), %esi
    mov 16(%esp), %ecx
    rep outsw
    pop %esi
    ret
FUNC outl
    mov 4(%esp), %edx
    mov 8(%esp), %eax
    outl %eax, %dx
    ret
FUNC inl
    mov 4(%esp), %edx
    inl %dx, %eax
    ret

FUNC read_cr0
    mov %cr0, %eax
    ret
FUNC read_cr2
    mov %cr2, %eax
    ret
FUNC read_cr3
    mov %cr3, %eax
    ret
FUNC read_cr4
    mov %cr4, %eax
    ret

/* cpu_cpuid(leaf, &eax, &ebx, &ecx, &edx) */
FUNC cpu_cpuid
    push %ebx
    push %edi
    mov 12(%esp), %eax
    xor %ecx, %ecx
    cpuid
    mov 16(%esp), %edi
    mov %eax, (%edi)
    mov 20(%esp), %edi
    mov %ebx, (%edi)
    mov 24(%esp), %edi
    mov %ecx, (%edi)
    mov 28(%esp), %edi
    mov %edx, (%edi)
    pop %edi
    pop %ebx
    ret

/* atomic_exchange(word, value) -> old value */
FUNC atomic_exchange
    mov 4(%esp), %edx
    mov 8(%esp), %eax
    xchg %eax, (%edx)
    ret
/* atomic_increment(word) -> new value */
FUNC atomic_increment
    mov 4(%esp), %edx
    mov $1, %eax
    lock xadd %eax, (%edx)
    inc %eax
    ret
