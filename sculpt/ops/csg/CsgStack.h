#pragma once

#include <vector>

namespace morvane {

/// For the walks over a postfix program.
template <class T>
T popValue(std::vector<T>& stack) {
    T top = stack.back();
    stack.pop_back();
    return top;
}

} // namespace morvane
