#pragma once

namespace morvane::test {

/// Puts a stand-in in the place of one entry point of the Vulkan loader while it lives, so that a test can have the
/// driver answer as a failing one would. The stand-in is a plain function; one that also calls the real entry point
/// keeps it where it can reach it.
template <class Function>
class ScopedEntryPoint {
public:
    ScopedEntryPoint(Function& entry, Function standIn) : m_entry(entry), m_real(entry) { entry = standIn; }
    ~ScopedEntryPoint() { m_entry = m_real; }
    ScopedEntryPoint(const ScopedEntryPoint&) = delete;
    ScopedEntryPoint& operator=(const ScopedEntryPoint&) = delete;

private:
    Function& m_entry;
    Function m_real;
};

} // namespace morvane::test
