#pragma once

#include <cstdint>

namespace zq {

/// The value of one property over several nodes: none seen yet, one shared by all of them, or mixed.
template <class T>
struct mono_value {
    enum class State : uint8_t { Empty, Single, Mixed };

    /// Meaningful only while single.
    T value{};
    State state = State::Empty;

    /// Floats that compare unordered, as a NaN does, are mixed.
    void add(const T& element) {
        if (state == State::Empty) {
            value = element;
            state = State::Single;
        } else if (state == State::Single && !(element == value)) {
            state = State::Mixed;
        }
    }
    bool isSingle() const { return state == State::Single; }
    bool is(const T& other) const { return isSingle() && value == other; }
    void set(const T& single) {
        value = single;
        state = State::Single;
    }
};

} // namespace zq
