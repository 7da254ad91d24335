#pragma once

#include <string>

namespace morvane::platform {

/// An exclusive claim on a regular file, held while the object lives, that every other claim of the same file meets,
/// in this process or another. It is a lock of its own kind: the share locks that `NativeFile` takes never meet it, so
/// the holder and others may still open, write and rename the file. A process that ends gives its claims up.
class FileClaim {
public:
    enum class Outcome {
        Claimed,
        /// Another claim holds the file.
        HeldElsewhere,
        /// A link stands at the path; it is never followed.
        Link,
        /// The file cannot be opened or made, or its file system keeps no locks.
        Unavailable,
    };

    /// Opens `path`, or creates it empty when nothing is there, and claims it.
    explicit FileClaim(const std::string& path);
    ~FileClaim();
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;

    Outcome outcome() const { return m_outcome; }
    /// True while `path` names the claimed file: not once it was renamed away, removed or replaced.
    bool names(const std::string& path) const;

private:
    int m_descriptor = -1;
    Outcome m_outcome = Outcome::Unavailable;
};

} // namespace morvane::platform
