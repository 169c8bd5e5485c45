/* Paging switches (see cpu.h): turning paging on, loading a page directory,
 * and invalidating one page's translation. Each takes one 32-bit argument. */
.section .text

.macro FUNC name
.global \name
.type \name, @function
\name:
.endm

/* _enable_paging(directory): CR3 = directory, CR4.PSE (bit 4) for 4 MiB pages,
 * then CR0.PG (bit 31) and CR0.WP (bit 16), so ring 0 also faults on writes to
 * read-only pages. */
FUNC _enable_paging
    mov 4(%esp), %eax
    mov %eax, %cr3
    mov %cr4, %eax
    or $0x00000010, %eax
    mov %eax, %cr4
    mov %cr0, %eax
    or $0x80010000, %eax
    mov %eax, %cr0
    ret

/* change_pd(directory): CR3 = directory (flushes the non-global TLB). */
FUNC change_pd
    mov 4(%esp), %eax
    mov %eax, %cr3
    ret

/* invalidate(address): drop the page's translation on this processor, then
 * have every other online processor flush (smp_invalidate_remote_tlb, which
 * defers the flush while a mapping batch is open). Tail call: the C function
 * returns straight to our caller. */
FUNC invalidate
    mov 4(%esp), %eax
    invlpg (%eax)
    jmp smp_invalidate_remote_tlb

/* invalidate_local(address): drop the page's translation on this processor only. */
FUNC invalidate_local
    mov 4(%esp), %eax
    invlpg (%eax)
    ret

.section .note.GNU-stack, "", @progbits
