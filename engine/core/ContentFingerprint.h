#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

struct XXH3_state_s;

namespace morvane {

/// A 64-bit hash of plain records, fed piece by piece: it tells whether what something was given equals what it was
/// given before, and is not for stored formats. Records are taken byte for byte, padding too, so a record with padding
/// is fed field by field.
class ContentFingerprint {
public:
    ContentFingerprint();
    ~ContentFingerprint();
    ContentFingerprint(const ContentFingerprint&) = delete;
    ContentFingerprint& operator=(const ContentFingerprint&) = delete;

    void addBytes(const void* data, size_t size);

    template <class Value>
    void add(const Value& value) {
        static_assert(std::is_trivially_copyable_v<Value>);
        addBytes(&value, sizeof(value));
    }

    /// The count too, so that moving a record from one list to the next changes the hash.
    template <class Record>
    void add(const std::vector<Record>& records) {
        static_assert(std::is_trivially_copyable_v<Record>);
        add(records.size());
        if (!records.empty()) addBytes(records.data(), records.size() * sizeof(Record));
    }

    uint64_t digest() const;

private:
    std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s*)> m_state;
};

} // namespace morvane
