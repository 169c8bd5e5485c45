/* Thread switching request: raises the reschedule vector 0x81, whose frame
   the scheduler saves as the yielding thread's context. */

.intel_syntax noprefix
.section .text

/* void thread_raise_yield(): returns when the scheduler resumes the thread. */
.global thread_raise_yield
.type thread_raise_yield, @function
thread_raise_yield:
    int 0x81
    ret
.size thread_raise_yield, . - thread_raise_yield

.section .note.GNU-stack, "", @progbits
