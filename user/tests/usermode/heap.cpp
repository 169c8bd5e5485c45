// The user heap's edge cases (calls 42, 43). Runs while the heap is empty:
// every block below is placed by the first-fit rule from 0x41000000.
#include <new>

#include "usermode/usermode.h"

namespace usermode {

namespace {

// The heap ends at 0x43000000, below 0x80000000, so a block address held in a long is positive and
// cannot be mistaken for a negative error code.
constexpr uint32_t HEAP = 0x41000000;
constexpr uint32_t HEAP_BYTES = 0x2000000;
constexpr uint32_t BLOCKS = 1024;

// Volatile makes each access really happen. Otherwise the compiler could drop the fill patterns
// written just before a block is freed.
volatile uint8_t* bytes(long address) { return reinterpret_cast<volatile uint8_t*>(address); }

bool zero_filled(long address, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes(address)[i] != 0) return false;
    }
    return true;
}

// Ignores the results, so the caller must pass only the entries that hold real blocks.
void free_all(long* blocks, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) dided::heap_free(static_cast<uint32_t>(blocks[i]));
}

// Expects an empty heap and leaves it empty, as do the sections after it, because the expected
// addresses are counted from the start of the heap.
void placement(test::Checks& c) {
    const long first = dided::heap_alloc(16, 16);
    const long second = dided::heap_alloc(16, 16);
    c.equal(first, HEAP, "first 16-byte block at 0x41000000");
    c.equal(second, HEAP + 0x10, "second 16-byte block at 0x41000010");
    bytes(first)[0] = 0x11;
    bytes(second)[0] = 0x22;
    c.equal(dided::heap_free(first), 0, "free the first");
    // The shared page stays mapped for the second block (a fault would end
    // this program); once both are freed it is gone (the helper heapfault).
    c.equal(bytes(second)[0], 0x22, "second block still readable");
    c.equal(dided::heap_free(second), 0, "free the second");

    const long empty = dided::heap_alloc(0, 16);
    const long next = dided::heap_alloc(16, 16);
    c.equal(empty, HEAP, "size 0 gives a block");
    // A request for 0 bytes still takes 16, so two live blocks never share an address.
    c.equal(next - empty, 16, "size 0 gives 16 bytes");
    dided::heap_free(empty);
    dided::heap_free(next);
}

void alignments(test::Checks& c) {
    const long small = dided::heap_alloc(16, 16);
    const long page = dided::heap_alloc(16, 4096);
    // The small block occupies the aligned address 0x41000000, so the next multiple of 4096 is
    // 0x41001000. In the same way the 1 MiB alignment below lands on 0x41100000.
    c.equal(page, HEAP + 0x1000, "alignment 4096 on the next page");
    const long mebibyte = dided::heap_alloc(16, 0x100000);
    c.equal(mebibyte, HEAP + 0x100000, "alignment 1 MiB accepted");
    // An alignment must be a power of two up to 1 MiB. 48 is a multiple of 16 but no power of two,
    // and 0x200000 is a power of two but too large.
    c.equal(dided::heap_alloc(16, 3), abi::ERROR_INVALID_ARGUMENT, "alignment 3");
    c.equal(dided::heap_alloc(16, 0), abi::ERROR_INVALID_ARGUMENT, "alignment 0");
    c.equal(dided::heap_alloc(16, 0x200000), abi::ERROR_INVALID_ARGUMENT, "alignment 0x200000");
    c.equal(dided::heap_alloc(16, 48), abi::ERROR_INVALID_ARGUMENT, "alignment 48");
    dided::heap_free(small);
    dided::heap_free(page);
    dided::heap_free(mebibyte);
}

void frees(test::Checks& c) {
    const long block = dided::heap_alloc(32, 16);
    // Freeing 0 succeeds and does nothing, like delete on a null pointer.
    c.equal(dided::heap_free(0), 0, "free of 0");
    c.equal(dided::heap_free(HEAP + 8), abi::ERROR_INVALID_ARGUMENT, "free inside a block");
    // Addresses outside the heap give ERROR_BAD_ADDRESS, while those inside it where no block
    // starts give ERROR_INVALID_ARGUMENT. The upper bound, 0x43000000, already counts as outside.
    c.equal(dided::heap_free(0x40000000), abi::ERROR_BAD_ADDRESS, "free below the heap");
    c.equal(dided::heap_free(HEAP + HEAP_BYTES), abi::ERROR_BAD_ADDRESS, "free above the heap");
    c.equal(dided::heap_free(HEAP + 0x100000), abi::ERROR_INVALID_ARGUMENT, "free of no block");
    c.equal(dided::heap_free(static_cast<uint32_t>(block)), 0, "free of the block");
    c.equal(dided::heap_free(static_cast<uint32_t>(block)), abi::ERROR_INVALID_ARGUMENT, "second free");
}

void first_fit(test::Checks& c) {
    long a = dided::heap_alloc(32, 16);
    const long b = dided::heap_alloc(32, 16);
    const long d = dided::heap_alloc(32, 16);
    c.check(a == HEAP && b == HEAP + 0x20 && d == HEAP + 0x40, "three adjacent blocks");
    // The neighbours b and d keep this page mapped after a is freed, so the zeros expected below
    // must come from clearing the block and not from a fresh page.
    for (uint32_t i = 0; i < 16; ++i) bytes(a)[i] = 0xAB;
    dided::heap_free(static_cast<uint32_t>(a));
    const long fits = dided::heap_alloc(16, 16);
    c.equal(fits, HEAP, "a block that fits reuses the freed space");
    c.check(zero_filled(fits, 16), "reused space on a mapped page is zero-filled");
    // Only 16 bytes are free between fits and b, at 0x41000010. 64 bytes do not fit there, so the
    // block starts where d ends, at 0x41000060.
    const long larger = dided::heap_alloc(64, 16);
    c.equal(larger, HEAP + 0x60, "a larger block goes after the last");
    dided::heap_free(static_cast<uint32_t>(fits));
    dided::heap_free(static_cast<uint32_t>(b));
    dided::heap_free(static_cast<uint32_t>(d));
    dided::heap_free(static_cast<uint32_t>(larger));

    // A whole page written, freed and handed out again comes back zeroed.
    a = dided::heap_alloc(8192, 16);
    for (uint32_t i = 0; i < 8192; ++i) bytes(a)[i] = 0x5A;
    dided::heap_free(static_cast<uint32_t>(a));
    a = dided::heap_alloc(8192, 16);
    c.check(a == HEAP && zero_filled(a, 8192), "a reused page is zero-filled");
    dided::heap_free(static_cast<uint32_t>(a));
}

// The table of addresses is kept off the heap because a block for it would use up one of the 1024
// and shift the expected addresses.
void limits(test::Checks& c) {
    // 1024 live blocks, but no more. The table lives on the stack.
    long blocks[BLOCKS];
    uint32_t made = 0;
    bool in_order = true;
    for (; made < BLOCKS; ++made) {
        blocks[made] = dided::heap_alloc(16, 16);
        // Stopping here keeps made equal to the number of real blocks, which is what free_all may
        // free.
        if (blocks[made] <= 0) break;
        if (blocks[made] != static_cast<long>(HEAP + made * 16)) in_order = false;
    }
    c.equal(made, BLOCKS, "1024 live blocks");
    c.check(in_order, "1024 blocks in order");
    // The live blocks take only 16 KiB of 32 MiB, so it is the number of blocks that runs out, not
    // the space.
    c.equal(dided::heap_alloc(16, 16), abi::ERROR_NO_MEMORY, "the 1025th block");
    free_all(blocks, made);

    // The whole 32 MiB, only in an empty heap.
    const long whole = dided::heap_alloc(HEAP_BYTES, 16);
    c.equal(whole, HEAP, "32 MiB in an empty heap");
    // The block is touched only if it was really handed out, as reading through an error code
    // would fault.
    if (whole == HEAP) {
        c.check(bytes(whole)[0] == 0 && bytes(whole)[HEAP_BYTES - 1] == 0, "32 MiB zero-filled");
        c.equal(dided::heap_alloc(16, 16), abi::ERROR_NO_MEMORY, "no room beside 32 MiB");
        c.equal(dided::heap_free(static_cast<uint32_t>(whole)), 0, "free 32 MiB");
    }
    // Even 16 bytes in use leave no free run of 32 MiB.
    const long small = dided::heap_alloc(16, 16);
    c.equal(dided::heap_alloc(HEAP_BYTES, 16), abi::ERROR_NO_MEMORY, "32 MiB beside another block");
    c.equal(dided::heap_alloc(HEAP_BYTES + 1, 16), abi::ERROR_NO_MEMORY, "32 MiB + 1");
    dided::heap_free(static_cast<uint32_t>(small));
}

void front_end(test::Checks& c) {
    // operator new goes to the same heap; blocks are zero-filled.
    auto* numbers = new uint32_t[4];
    c.equal(reinterpret_cast<long>(numbers), HEAP, "operator new[] from the user heap");
    c.check(numbers[0] == 0 && numbers[3] == 0, "operator new[] block zero-filled");
    delete[] numbers;
    auto* aligned = new (std::align_val_t{4096}) uint32_t;
    c.equal(reinterpret_cast<long>(aligned), HEAP, "aligned operator new");
    // The aligned form is called by name because a plain delete of a uint32_t would pick the
    // unaligned one. No destructor is skipped, as the type has none.
    operator delete(aligned, std::align_val_t{4096});
    c.check(new (std::nothrow) char[0x3000000] == nullptr, "nothrow operator new of 48 MiB gives null");
    // Getting the lowest address again shows that none of the blocks above still occupies the
    // start of the heap.
    c.equal(dided::heap_alloc(16, 16), HEAP, "the heap is empty again");
    dided::heap_free(HEAP);
}

}  // namespace

void heap_checks(test::Checks& c) {
    placement(c);
    alignments(c);
    frees(c);
    first_fit(c);
    limits(c);
    front_end(c);
}

}  // namespace usermode
