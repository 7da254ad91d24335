#include "engine/core/File.h"

#include <algorithm>

namespace morvane {

std::string File::readAll() {
    const int64_t count = size();
    if (!isOpen() || count <= 0 || !seek(SeekOrigin::Begin, 0)) return {};
    std::string content(static_cast<size_t>(count), '\0');
    content.resize(static_cast<size_t>(std::max<int64_t>(read(content.data(), count), 0)));
    return content;
}

bool File::readExactly(std::span<std::byte> bytes) {
    return read(bytes.data(), std::ssize(bytes)) == std::ssize(bytes);
}

bool File::writeAll(std::span<const std::byte> bytes) {
    return write(bytes.data(), std::ssize(bytes)) == std::ssize(bytes);
}

} // namespace morvane
