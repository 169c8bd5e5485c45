// dynamic_cast and type records against the kernel's own type information
// (kernel/core/rtti.cpp).
//
// This file has two halves. With DIDED_RTTI_PROBE defined it is the probe:
// a few classes and the dynamic_cast expressions over them, compiled with the
// kernel's flags. core.cmake links the probe and rtti.cpp into one object and
// makes every symbol in it local except the rtti_probe_* entry points, so the
// compiler-emitted type records and casts in the probe use the kernel's
// __class_type_info, __si_class_type_info and __dynamic_cast while the test
// program around them keeps libstdc++'s. Without the define it is the test,
// which sees the probe's objects only as opaque pointers.

enum ProbeKind { PROBE_NONE = -1, PROBE_BASE, PROBE_DERIVED, PROBE_LEAF, PROBE_OTHER };

extern "C" {
// A static object of the kind, as a pointer to its Base part (Other: itself).
void* rtti_probe_object(int kind);
// dynamic_cast<T*>(static_cast<Base*>(object)) for T of the given kind.
void* rtti_probe_cast_from_base(int target, void* object);
// __dynamic_cast called directly with the compiler's records of the kinds
// (PROBE_NONE gives a null record).
void* rtti_probe_raw_cast(void* object, int source, int target);
// The name of the kind's compiler-emitted record, read through type_info::name().
const char* rtti_probe_name(int kind);
// type_info::operator== over the records of two kinds.
bool rtti_probe_same_type(int a, int b);
// The virtual table pointer of the kind's record.
const void* rtti_probe_record_vtable(int kind);
}

#ifdef DIDED_RTTI_PROBE

#include "core/rtti.h"

// Named (not anonymous) so that the records carry plain mangled names.
namespace probe {

struct Base {
    virtual int id() const { return 0; }
};
struct Derived : Base {
    int id() const override { return 1; }
};
struct Leaf : Derived {
    int id() const override { return 2; }
};
struct Other {
    virtual int id() const { return 3; }
};

}  // namespace probe

namespace {

using namespace probe;

Base base;
Derived derived;
Leaf leaf;
Other other;

const __cxxabiv1::__class_type_info* record(int kind) {
    const std::type_info* info = nullptr;
    switch (kind) {
    case PROBE_BASE: info = &typeid(Base); break;
    case PROBE_DERIVED: info = &typeid(Derived); break;
    case PROBE_LEAF: info = &typeid(Leaf); break;
    case PROBE_OTHER: info = &typeid(Other); break;
    }
    return static_cast<const __cxxabiv1::__class_type_info*>(info);
}

}  // namespace

extern "C" {
void* rtti_probe_object(int kind) {
    switch (kind) {
    case PROBE_BASE: return static_cast<Base*>(&base);
    case PROBE_DERIVED: return static_cast<Base*>(&derived);
    case PROBE_LEAF: return static_cast<Base*>(&leaf);
    case PROBE_OTHER: return &other;
    }
    return nullptr;
}

void* rtti_probe_cast_from_base(int target, void* object) {
    Base* from = static_cast<Base*>(object);
    switch (target) {
    case PROBE_DERIVED: return dynamic_cast<Derived*>(from);
    case PROBE_LEAF: return dynamic_cast<Leaf*>(from);
    case PROBE_OTHER: return dynamic_cast<Other*>(from);
    }
    return nullptr;
}

void* rtti_probe_raw_cast(void* object, int source, int target) {
    return __cxxabiv1::__dynamic_cast(object, record(source), record(target), 0);
}

const char* rtti_probe_name(int kind) { return record(kind)->name(); }

bool rtti_probe_same_type(int a, int b) { return *record(a) == *record(b); }

const void* rtti_probe_record_vtable(int kind) { return *reinterpret_cast<const void* const*>(record(kind)); }
}

#else  // the test

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

struct HostRoot {
    virtual ~HostRoot() = default;
};
struct HostChild : HostRoot {};

const void* vtable_of(const std::type_info& record) { return *reinterpret_cast<const void* const*>(&record); }

// The probe's records point to the kernel's type information classes, not to
// libstdc++'s (which the rest of this program uses): otherwise the casts
// below would prove nothing about the kernel's code.
TEST(Rtti, ProbeUsesKernelTypeInfo) {
    EXPECT_NE(rtti_probe_record_vtable(PROBE_BASE), vtable_of(typeid(HostRoot)));
    EXPECT_NE(rtti_probe_record_vtable(PROBE_DERIVED), vtable_of(typeid(HostChild)));
    EXPECT_NE(rtti_probe_record_vtable(PROBE_BASE), rtti_probe_record_vtable(PROBE_DERIVED));
    EXPECT_EQ(rtti_probe_record_vtable(PROBE_DERIVED), rtti_probe_record_vtable(PROBE_LEAF));
}

struct CastCase {
    int object;
    int target;
    bool succeeds;
};

// Downcasts and cross casts from a Base pointer, with the kernel's
// __dynamic_cast behind the compiler's dynamic_cast.
TEST(Rtti, DynamicCastFromBase) {
    const CastCase cases[] = {
        {PROBE_BASE, PROBE_DERIVED, false},    // base object is not a Derived
        {PROBE_BASE, PROBE_LEAF, false},
        {PROBE_DERIVED, PROBE_DERIVED, true},  // cast to the object's own class
        {PROBE_DERIVED, PROBE_LEAF, false},    // to a class below the object's
        {PROBE_LEAF, PROBE_LEAF, true},        // own class, two levels down
        {PROBE_LEAF, PROBE_DERIVED, true},     // to a base of the object's class
        {PROBE_BASE, PROBE_OTHER, false},      // unrelated classes
        {PROBE_DERIVED, PROBE_OTHER, false},
        {PROBE_LEAF, PROBE_OTHER, false},
    };
    for (const CastCase& c : cases) {
        void* object = rtti_probe_object(c.object);
        void* result = rtti_probe_cast_from_base(c.target, object);
        EXPECT_EQ(result, c.succeeds ? object : nullptr) << "object " << c.object << " target " << c.target;
    }
}

struct RawCase {
    int object;
    int source;
    int target;
    bool succeeds;
};

// __dynamic_cast itself, fed with the records the compiler emitted.
TEST(Rtti, RawDynamicCast) {
    const RawCase cases[] = {
        {PROBE_LEAF, PROBE_BASE, PROBE_LEAF, true},
        {PROBE_LEAF, PROBE_DERIVED, PROBE_BASE, true},  // upwards works too
        {PROBE_LEAF, PROBE_OTHER, PROBE_DERIVED, false},  // object is not of the source type
        {PROBE_DERIVED, PROBE_BASE, PROBE_OTHER, false},
        {PROBE_OTHER, PROBE_OTHER, PROBE_OTHER, true},  // a class without bases
        {PROBE_OTHER, PROBE_OTHER, PROBE_BASE, false},
        {PROBE_LEAF, PROBE_NONE, PROBE_LEAF, false},  // null source record
        {PROBE_LEAF, PROBE_BASE, PROBE_NONE, false},  // null target record
    };
    for (const RawCase& c : cases) {
        void* object = rtti_probe_object(c.object);
        EXPECT_EQ(rtti_probe_raw_cast(object, c.source, c.target), c.succeeds ? object : nullptr)
            << "object " << c.object << " source " << c.source << " target " << c.target;
    }
    EXPECT_EQ(rtti_probe_raw_cast(nullptr, PROBE_BASE, PROBE_BASE), nullptr);
}

// The compiler's records have the kernel type_info's layout: the name field
// and identity comparison.
TEST(Rtti, TypeInfoNameAndEquality) {
    EXPECT_EQ(std::string(rtti_probe_name(PROBE_BASE)), "N5probe4BaseE");
    EXPECT_EQ(std::string(rtti_probe_name(PROBE_LEAF)), "N5probe4LeafE");
    EXPECT_TRUE(rtti_probe_same_type(PROBE_DERIVED, PROBE_DERIVED));
    EXPECT_FALSE(rtti_probe_same_type(PROBE_DERIVED, PROBE_LEAF));
}

}  // namespace

#endif
