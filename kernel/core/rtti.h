// Minimal run-time type information for the kernel, laid out as the Itanium
// C++ ABI prescribes so that the type records the compiler emits for every
// polymorphic class (and its dynamic_cast calls) work against them.
//
// A record starts with a virtual table pointer (slots: complete-object
// destructor, deleting destructor) and the type's name; a class with one base
// adds a pointer to the base's record. Multiple and virtual inheritance are
// not supported.
#pragma once

namespace std {

class type_info {
public:
    virtual ~type_info();
    // The type's mangled name.
    const char* name() const { return __name; }
    // True only for the identical record (the kernel is a single image).
    bool equals(const type_info* other) const { return this == other; }
    bool operator==(const type_info& other) const { return equals(&other); }

protected:
    explicit type_info(const char* name) : __name(name) {}
    const char* __name;
};

}  // namespace std

namespace __cxxabiv1 {

// Record of a class without bases.
class __class_type_info : public std::type_info {
public:
    explicit __class_type_info(const char* name) : std::type_info(name) {}
    ~__class_type_info() override;
};

// Record of a class with exactly one public, non-virtual base at offset 0.
class __si_class_type_info : public __class_type_info {
public:
    __si_class_type_info(const char* name, const __class_type_info* base)
        : __class_type_info(name), __base_type(base) {}
    ~__si_class_type_info() override;

    const __class_type_info* __base_type;
};

// dynamic_cast for single inheritance: returns `object` when its dynamic type
// derives from both `source` and `target`, else null (also for any null
// argument). `hint` (the static source-to-target offset) is ignored.
extern "C" void* __dynamic_cast(const void* object, const __class_type_info* source,
                                const __class_type_info* target, int hint);

}  // namespace __cxxabiv1
