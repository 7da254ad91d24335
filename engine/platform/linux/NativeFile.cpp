#include "engine/platform/NativeFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/platform/FileOperationHook.h"

namespace morvane::platform {

namespace {

int openFlags(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read: return O_RDONLY;
        case OpenMode::Write: return O_WRONLY | O_CREAT;
        case OpenMode::Append: return O_WRONLY | O_CREAT | O_APPEND;
        case OpenMode::ReadWrite: return O_RDWR | O_CREAT;
        case OpenMode::Update: return O_RDWR;
        case OpenMode::Modify: return O_RDWR | O_CREAT;
    }
    return O_RDONLY;
}

/// Only a conflict counts as failure, so that file systems without locks stay usable.
bool lock(int descriptor, int kind) {
    return ::flock(descriptor, kind | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

template <class Step>
int64_t transfer(int64_t count, Step step) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t moved = TEMP_FAILURE_RETRY(step(done, static_cast<size_t>(count - done)));
        if (moved <= 0) break;
        done += moved;
    }
    return done;
}

} // namespace

NativeFile::NativeFile(std::string path, OpenMode mode, ShareMode share) : m_path(std::move(path)) {
    const bool writes = mode != OpenMode::Read;
    if (writes && !FileOperationHook::permits(FileOperation::Create, m_path)) return;
    // Without O_NONBLOCK, opening a pipe waits for a process at its other end, which may never come.
    m_descriptor = TEMP_FAILURE_RETRY(::open(m_path.c_str(), openFlags(mode) | O_CLOEXEC | O_NONBLOCK, DEFFILEMODE));
    if (isOpen() && !claim(mode, share)) close();
    m_writable = writes;
}

bool NativeFile::claim(OpenMode mode, ShareMode share) {
    struct stat status{};
    if (::fstat(m_descriptor, &status) != 0) return false;
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A pipe or a socket is no file: a read or a write of one could wait for ever. A device, such as the full disk
    // that /dev/full stands for, is opened as before.
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // What is opened is read and written as it would have been without O_NONBLOCK.
    if (const int flags = ::fcntl(m_descriptor, F_GETFL);
        flags < 0 || ::fcntl(m_descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    if (!S_ISREG(status.st_mode)) return true;
    if (mode == OpenMode::Read) return lock(m_descriptor, share == ShareMode::Exclusive ? LOCK_EX : LOCK_SH);

    const bool keepsContent = mode == OpenMode::Append || mode == OpenMode::Update || mode == OpenMode::Modify;
    if (share == ShareMode::ShareWrite)
        return lock(m_descriptor, LOCK_SH) && (keepsContent || ::ftruncate(m_descriptor, 0) == 0);
    // Every writer passes through the exclusive lock, so the shared one that it may keep admits readers only.
    return lock(m_descriptor, LOCK_EX) && (keepsContent || ::ftruncate(m_descriptor, 0) == 0) &&
           (share != ShareMode::ShareRead || lock(m_descriptor, LOCK_SH));
}

int64_t NativeFile::read(void* destination, int64_t count) {
    if (!isOpen() || count < 0) return -1;
    return transfer(count, [&](int64_t done, size_t rest) {
        return ::read(m_descriptor, static_cast<std::byte*>(destination) + done, rest);
    });
}

int64_t NativeFile::write(const void* source, int64_t count) {
    if (!isOpen() || count < 0) return -1;
    if (!FileOperationHook::permits(FileOperation::Write, m_path)) return 0;
    return transfer(count, [&](int64_t done, size_t rest) {
        return ::write(m_descriptor, static_cast<const std::byte*>(source) + done, rest);
    });
}

bool NativeFile::sync() {
    return isOpen() && FileOperationHook::permits(FileOperation::Sync, m_path) && ::fdatasync(m_descriptor) == 0;
}

int64_t NativeFile::tell() const {
    return isOpen() ? ::lseek(m_descriptor, 0, SEEK_CUR) : -1;
}

int64_t NativeFile::size() const {
    struct stat status{};
    return isOpen() && ::fstat(m_descriptor, &status) == 0 ? status.st_size : -1;
}

bool NativeFile::seek(SeekOrigin origin, int64_t offset) {
    const int whence = origin == SeekOrigin::Current ? SEEK_CUR : origin == SeekOrigin::End ? SEEK_END : SEEK_SET;
    return isOpen() && ::lseek(m_descriptor, offset, whence) >= 0;
}

bool NativeFile::close() {
    if (!isOpen()) return false;
    const bool permitted = !m_writable || FileOperationHook::permits(FileOperation::Close, m_path);
    if (!m_view.empty()) ::munmap(m_view.data(), m_view.size());
    m_view = {};
    return ::close(std::exchange(m_descriptor, -1)) == 0 && permitted;
}

const std::byte* NativeFile::map() {
    if (const int64_t bytes = size(); m_view.empty() && bytes > 0) {
        void* view = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_SHARED, m_descriptor, 0);
        if (view != MAP_FAILED) m_view = {static_cast<std::byte*>(view), static_cast<size_t>(bytes)};
    }
    return m_view.data();
}

} // namespace morvane::platform
