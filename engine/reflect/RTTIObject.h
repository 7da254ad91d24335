#pragma once

#include <concepts>
#include <memory>

namespace morvane {

class RTTIClass;

template <class Class>
class RTTIBuilder;

/// The base of reflected plain records. It adds neither size nor virtual functions.
struct RTTIStruct {
    static const RTTIClass& rttiClass();
};

/// The base of reflected objects that know their own class.
class RTTIObject : public RTTIStruct {
public:
    static const RTTIClass& rttiClass();

    virtual ~RTTIObject() = default;

    virtual const RTTIClass& getRTTIClass() const = 0;
    virtual const RTTIClass& getSuperRTTIClass() const = 0;

    /// Called by an archive once it has filled the object.
    virtual void onDeserialized(int archiveVersion) {}

    /// A default instance of the same class with every copyable attribute copied into it. The class needs a factory.
    virtual std::unique_ptr<RTTIObject> clone() const;

protected:
    RTTIObject() = default;
    RTTIObject(const RTTIObject&) = default;
    RTTIObject& operator=(const RTTIObject&) = default;
};

/// A reflected object that equals another when their attributes do.
class RttiObjectWithCompare : public RTTIObject {
public:
    bool operator==(const RttiObjectWithCompare& other) const;
};

/// Lets reflected classes default their own comparison, without making those that have none all equal.
template <class Root>
    requires std::same_as<Root, RTTIStruct> || std::same_as<Root, RTTIObject>
constexpr bool operator==(const Root&, const Root&) {
    return true;
}

/// The class node of `T`, or null when `T` is not reflected.
template <class T>
const RTTIClass* rttiClassOf() {
    if constexpr (std::derived_from<T, RTTIStruct>)
        return &T::rttiClass();
    else
        return nullptr;
}

} // namespace morvane

/// Stands in the body of a reflected record; MORVANE_REFLECT in a source file completes it. Leaves the access public.
#define MORVANE_RTTI_STRUCT(Class, Parent)                          \
public:                                                             \
    using RTTIParent = Parent;                                      \
    static void describeClass(::morvane::RTTIBuilder<Class>& type); \
    static const ::morvane::RTTIClass& rttiClass()

/// The same for a class derived from RTTIObject.
#define MORVANE_RTTI_OBJECT(Class, Parent)                           \
public:                                                              \
    const ::morvane::RTTIClass& getRTTIClass() const override {      \
        return rttiClass();                                          \
    }                                                                \
    const ::morvane::RTTIClass& getSuperRTTIClass() const override { \
        return Parent::rttiClass();                                  \
    }                                                                \
    MORVANE_RTTI_STRUCT(Class, Parent)
