#include "engine/platform/HeldFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::platform {

HeldFile::HeldFile(const std::string& file) : m_descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status{};
    if (m_descriptor >= 0 && (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

bool HeldFile::writableByOthers() const {
    struct stat status{};
    return m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool HeldFile::readAll(std::vector<unsigned char>& content) const {
    content.clear();
    unsigned char buffer[64 * 1024];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(m_descriptor, buffer, sizeof buffer, offset);
        if (got < 0) return false;
        if (got == 0) return true;
        content.insert(content.end(), buffer, buffer + got);
        offset += got;
    }
}

std::string HeldFile::path() const {
    return "/proc/self/fd/" + std::to_string(m_descriptor);
}

} // namespace morvane::platform
