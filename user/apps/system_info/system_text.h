// Texts about the machine shared by the system information and the task
// manager applications: memory in MiB, the uptime as h:mm:ss, the name of
// the processor and the names of the thread states. Pure formatting over
// the records of the call interface, so it links on the host as well.
#pragma once

#include <stdint.h>

#include "abi/records.h"
#include "runtime/text.h"

namespace system_text {

// Timer ticks per second.
constexpr uint32_t TICKS_PER_SECOND = 100;
// 4 KiB pages per MiB.
constexpr uint32_t PAGES_PER_MIB = 256;

// Whole MiB in `pages` pages of 4 KiB (rounded down).
uint32_t pages_to_mib(uint32_t pages);

// Appends the time of `ticks` timer ticks as hours, minutes and seconds:
// "h:mm:ss", the hours without a limit or leading zero ("0:00:07",
// "27:46:40").
void add_uptime(dided::Text& text, uint32_t ticks);

// Appends "<total> MiB toplam, <free> MiB bos" for the record's pages.
void add_memory(dided::Text& text, const abi::SystemInfo& info);

// Copies the processor's name into `out` (capacity bytes, NUL-terminated,
// cut at the end): the brand text without its leading blanks, or the vendor
// text when the brand is empty, or "bilinmiyor" when both are.
void processor_name(const abi::SystemInfo& info, char* out, uint32_t capacity);

// The vendor text of the record (at most 12 characters) copied into `out`
// the same way; "bilinmiyor" when empty.
void vendor_name(const abi::SystemInfo& info, char* out, uint32_t capacity);

// The name shown for a thread state of abi::ThreadInfo: 1 "Hazir",
// 2 "Calisiyor", 3 "Uyuyor", 5 "Girdi bekliyor"; any other value
// "Bilinmiyor".
const char* thread_state_name(uint32_t state);

// Appends spaces until the text is `column` characters long (nothing when
// it is already that long); used to line up table columns.
void pad_to(dided::Text& text, uint32_t column);

}  // namespace system_text
