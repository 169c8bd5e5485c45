/* Ring 3 entry and exit for the kernel flow that runs the first user program.
 *
 * user_mode_enter saves the caller's context in three global words and drops
 * to ring 3 with a hand-built iret frame. When the user task ends, the exit
 * path rewrites the interrupt frame so that the return from the interrupt
 * lands in user_mode_exit_trampoline (ring 0), which restores the saved
 * context and returns from user_mode_enter as if the call had returned. */

.intel_syntax noprefix

.section .data
.align 4
.global dided_user_saved_kernel_esp
dided_user_saved_kernel_esp:
    .long 0
.global dided_user_saved_kernel_eflags
dided_user_saved_kernel_eflags:
    .long 0
.global dided_user_saved_kernel_cr3
dided_user_saved_kernel_cr3:
    .long 0

.section .text

/* void user_mode_enter(entry, user_stack_pointer, page_directory) */
.global user_mode_enter
.type user_mode_enter, @function
user_mode_enter:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    mov dword ptr [dided_user_saved_kernel_esp], esp
    pushfd
    pop eax
    mov dword ptr [dided_user_saved_kernel_eflags], eax
    mov eax, cr3
    mov dword ptr [dided_user_saved_kernel_cr3], eax
    cli
    mov eax, [ebp + 16]
    mov cr3, eax
    push 0x23                   /* ss: user data */
    push dword ptr [ebp + 12]   /* esp */
    push 0x202                  /* eflags: interrupts on */
    push 0x1B                   /* cs: user code */
    push dword ptr [ebp + 8]    /* eip */
    mov ax, 0x23
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    iretd
.size user_mode_enter, . - user_mode_enter

/* Reached in ring 0 with interrupts off; returns to user_mode_enter's caller. */
.global user_mode_exit_trampoline
.type user_mode_exit_trampoline, @function
user_mode_exit_trampoline:
    cli
    mov ax, 0x10
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    mov eax, dword ptr [dided_user_saved_kernel_cr3]
    mov cr3, eax
    mov esp, dword ptr [dided_user_saved_kernel_esp]
    test dword ptr [dided_user_saved_kernel_eflags], 0x200
    jz 1f
    sti
1:
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
.size user_mode_exit_trampoline, . - user_mode_exit_trampoline

.section .note.GNU-stack, "", @progbits
