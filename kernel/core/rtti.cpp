// The kernel's type information classes and dynamic_cast (single inheritance).
// Their out-of-line destructors make the compiler emit the virtual tables
// that every compiler-generated type record points to.
#include "core/rtti.h"

namespace std {
type_info::~type_info() {}
}  // namespace std

namespace __cxxabiv1 {

__class_type_info::~__class_type_info() {}
__si_class_type_info::~__si_class_type_info() {}

namespace {

// The virtual table of __si_class_type_info, emitted in this file; a type
// record points two slots into it (past offset-to-top and type information).
extern "C" const void* const si_class_type_info_vtable[] asm("_ZTVN10__cxxabiv120__si_class_type_infoE");

bool is_si_class_type_info(const __class_type_info* type) {
    return *reinterpret_cast<const void* const*>(type) == &si_class_type_info_vtable[2];
}

// True when `type` is `wanted` or derives from it through single bases.
bool inherits_from(const __class_type_info* type, const __class_type_info* wanted) {
    while (type != nullptr) {
        if (type == wanted) return true;
        if (!is_si_class_type_info(type)) return false;
        type = static_cast<const __si_class_type_info*>(type)->__base_type;
    }
    return false;
}

}  // namespace

extern "C" void* __dynamic_cast(const void* object, const __class_type_info* source,
                                const __class_type_info* target, int) {
    if (object == nullptr || source == nullptr || target == nullptr) return nullptr;
    // The slot just before the object's virtual table holds its dynamic type.
    const void* const* vtable = *static_cast<const void* const* const*>(object);
    const auto* dynamic_type = static_cast<const __class_type_info*>(vtable[-1]);
    if (!inherits_from(dynamic_type, source) || !inherits_from(dynamic_type, target)) return nullptr;
    return const_cast<void*>(object);
}

}  // namespace __cxxabiv1
