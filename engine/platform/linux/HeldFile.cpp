/*
 * Keeps a regular file open, so that later reads concern the same file even if its path is renamed
 * or replaced, and makes sealed copies in memory. Both copying functions fill a new memory file
 * and pass it to frozen, which seals it and takes ownership. A failure at any step closes what was
 * opened and returns an object that holds nothing.
 */
#include "engine/platform/HeldFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace morvane::platform {

HeldFile::HeldFile(const std::string& file) : m_descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status{};
    // Opening a folder for reading succeeds too, so the type is checked afterwards.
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
    // A file that cannot be examined counts as writable. Mode 0664 gives true for its group bit,
    // 0644 gives false.
    return m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool HeldFile::readAll(std::vector<unsigned char>& content) const {
    content.clear();
    unsigned char buffer[64 * 1024];
    for (off_t offset = 0;;) {
        // With its own offset, each call reads from the start and leaves the descriptor's position
        // alone.
        const ssize_t got = ::pread(m_descriptor, buffer, sizeof buffer, offset);
        if (got < 0) return false;
        if (got == 0) return true;
        content.insert(content.end(), buffer, buffer + got);
        offset += got;
    }
}

std::string HeldFile::path() const {
    // Valid only in this process and while this object holds the descriptor.
    return "/proc/self/fd/" + std::to_string(m_descriptor);
}

HeldFile HeldFile::frozen(int descriptor) {
    HeldFile held;
    if (descriptor < 0) return held;
    // It never changes, so it has no time of change to compare with: readers that look for a change of the file
    // before each read find none at once.
    const timespec epoch[2] = {{0, 0}, {0, 0}};
    // The last seal stops further changes to the seals. They belong to the file, so opening it
    // again through path() gives no way to write either.
    if (::futimens(descriptor, epoch) != 0 ||
        ::fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(descriptor);
        return held;
    }
    held.m_descriptor = descriptor;
    return held;
}

HeldFile HeldFile::frozenCopy(const std::string& file) {
    const HeldFile source(file);
    if (!source.valid()) return {};
    const int copy = ::memfd_create("held", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) return {};
    // The kernel copies from file to file; a file that another program grows meanwhile is copied as far as it went.
    for (off_t offset = 0;;) {
        const ssize_t sent = ::sendfile(copy, source.m_descriptor, &offset, size_t(1) << 30);
        if (sent == 0) break;
        if (sent < 0) {
            ::close(copy);
            return {};
        }
    }
    return frozen(copy);
}

HeldFile HeldFile::frozenCopyOf(std::string_view bytes) {
    const int copy = ::memfd_create("held", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) return {};
    while (!bytes.empty()) {
        const ssize_t written = ::write(copy, bytes.data(), bytes.size());
        if (written <= 0) {
            ::close(copy);
            return {};
        }
        // A write may take fewer bytes than it was given.
        bytes.remove_prefix(size_t(written));
    }
    return frozen(copy);
}

} // namespace morvane::platform
