#include "engine/platform/FileClaim.h"

#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::platform {

namespace {

/// The claim locks one byte far beyond the end of any file, so that it stands for the file and for none of its bytes.
constexpr off_t kClaimByte = std::numeric_limits<off_t>::max() - 1;
/// A file removed or replaced between its opening and its lock is claimed again, this often at most.
constexpr int kClaimAttempts = 4;

bool sameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

FileClaim::FileClaim(const std::string& path) {
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, DEFFILEMODE);
        if (descriptor < 0) {
            m_outcome = errno == ELOOP ? Outcome::Link : Outcome::Unavailable;
            return;
        }
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kClaimByte;
        lock.l_len = 1;
        if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
            const int error = errno;
            ::close(descriptor);
            m_outcome = error == EAGAIN || error == EACCES ? Outcome::HeldElsewhere : Outcome::Unavailable;
            return;
        }
        m_descriptor = descriptor;
        if (names(path)) {
            m_outcome = Outcome::Claimed;
            return;
        }
        ::close(std::exchange(m_descriptor, -1));
    }
    m_outcome = Outcome::Unavailable;
}

FileClaim::~FileClaim() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

bool FileClaim::names(const std::string& path) const {
    struct stat held{};
    struct stat named{};
    return m_descriptor >= 0 && ::fstat(m_descriptor, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           sameFile(held, named);
}

} // namespace morvane::platform
