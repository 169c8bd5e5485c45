/* The processor's hardware entropy source: whether RDSEED exists, and one
 * 32-bit value from it (see lib/rnd.h). */
.section .text

/* Attempts of RDSEED before rdseed_generate gives up. */
.set RDSEED_ATTEMPTS, 100

/* bool is_rdseed(): CPUID leaf 7 sub-leaf 0, EBX bit 18; false when the
 * highest basic leaf is below 7. */
.global is_rdseed
.type is_rdseed, @function
is_rdseed:
    push %ebx
    xor %eax, %eax
    cpuid
    cmp $7, %eax
    jb 1f
    mov $7, %eax
    xor %ecx, %ecx
    cpuid
    xor %eax, %eax
    bt $18, %ebx
    setc %al
    pop %ebx
    ret
1:
    xor %eax, %eax
    pop %ebx
    ret

/* bool rdseed_generate(unsigned long* out): false for a null out; otherwise
 * up to RDSEED_ATTEMPTS tries, with PAUSE after each one whose carry flag
 * reports no value; the first value is stored in *out. */
.global rdseed_generate
.type rdseed_generate, @function
rdseed_generate:
    mov 4(%esp), %edx
    test %edx, %edx
    jz 3f
    mov $RDSEED_ATTEMPTS, %ecx
1:
    rdseed %eax
    jc 2f
    pause
    dec %ecx
    jnz 1b
3:
    xor %eax, %eax
    ret
2:
    mov %eax, (%edx)
    mov $1, %eax
    ret

.section .note.GNU-stack, "", @progbits
