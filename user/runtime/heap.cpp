// The heap front end of user programs: every form of operator new and
// delete goes to the calling process's user heap (calls 42 and 43). The
// throwing forms end the program with status -12 when memory runs out.
#include <new>

#include "runtime/syscalls.h"

namespace {

constexpr uint32_t DEFAULT_ALIGNMENT = 16;
constexpr char OUT_OF_MEMORY[] = "new: kullanici bellegi ayrilamadi\n";

// A block from the user heap, or null (a zero or negative call result).
void* heap_block(__SIZE_TYPE__ size, uint32_t alignment) {
    const long address = dided::heap_alloc(size, alignment);
    return address > 0 ? reinterpret_cast<void*>(address) : nullptr;
}

// A block, or the message on the error stream and exit status -12.
void* heap_block_or_exit(__SIZE_TYPE__ size, uint32_t alignment) {
    void* block = heap_block(size, alignment);
    if (block == nullptr) {
        dided::write(abi::STDERR, OUT_OF_MEMORY, sizeof(OUT_OF_MEMORY) - 1);
        dided::exit(abi::ERROR_NO_MEMORY);
    }
    return block;
}

void heap_release(void* pointer) { dided::heap_free(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer))); }

uint32_t alignment_of(std::align_val_t alignment) { return static_cast<uint32_t>(alignment); }

}  // namespace

// The tag object of the non-throwing forms.
namespace std {
const nothrow_t nothrow{};
}

void* operator new(__SIZE_TYPE__ size) { return heap_block_or_exit(size, DEFAULT_ALIGNMENT); }
void* operator new[](__SIZE_TYPE__ size) { return heap_block_or_exit(size, DEFAULT_ALIGNMENT); }
void* operator new(__SIZE_TYPE__ size, std::align_val_t alignment) {
    return heap_block_or_exit(size, alignment_of(alignment));
}
void* operator new[](__SIZE_TYPE__ size, std::align_val_t alignment) {
    return heap_block_or_exit(size, alignment_of(alignment));
}

void* operator new(__SIZE_TYPE__ size, const std::nothrow_t&) noexcept { return heap_block(size, DEFAULT_ALIGNMENT); }
void* operator new[](__SIZE_TYPE__ size, const std::nothrow_t&) noexcept { return heap_block(size, DEFAULT_ALIGNMENT); }
void* operator new(__SIZE_TYPE__ size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return heap_block(size, alignment_of(alignment));
}
void* operator new[](__SIZE_TYPE__ size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return heap_block(size, alignment_of(alignment));
}

void operator delete(void* pointer) noexcept { heap_release(pointer); }
void operator delete[](void* pointer) noexcept { heap_release(pointer); }
void operator delete(void* pointer, __SIZE_TYPE__) noexcept { heap_release(pointer); }
void operator delete[](void* pointer, __SIZE_TYPE__) noexcept { heap_release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { heap_release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { heap_release(pointer); }
void operator delete(void* pointer, __SIZE_TYPE__, std::align_val_t) noexcept { heap_release(pointer); }
void operator delete[](void* pointer, __SIZE_TYPE__, std::align_val_t) noexcept { heap_release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { heap_release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { heap_release(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { heap_release(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { heap_release(pointer); }
