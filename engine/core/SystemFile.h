/*
 * Puts the `File` interface on top of one `platform::NativeFile`. Objects come from `open`, as the
 * constructor is private: the constructor opens the file, and `open` drops the object if that
 * failed. After that the calls go straight to the native file; `seek` alone checks the state
 * first.
 */
#pragma once

#include <memory>

#include "engine/core/File.h"
#include "engine/platform/NativeFile.h"

namespace morvane {

/// A file on disk.
class SystemFile final : public File {
public:
    /// Null on failure, which is not logged. The write modes create missing parent directories.
    static std::unique_ptr<File> open(const Path& path, OpenMode mode, ShareMode share = ShareMode::Default);

    bool isOpen() const override { return m_file.isOpen(); }
    int64_t read(void* destination, int64_t count) override { return m_file.read(destination, count); }
    int64_t write(const void* source, int64_t count) override { return m_file.write(source, count); }
    bool flush() override { return m_file.sync(); }
    int64_t tell() const override { return m_file.tell(); }
    int64_t size() const override { return m_file.size(); }
    bool seek(SeekOrigin origin, int64_t offset) override;
    bool close() override { return m_file.close(); }
    const std::byte* map() override { return m_file.map(); }

private:
    SystemFile(const Path& path, OpenMode mode, ShareMode share) : File(path), m_file(path.toString(), mode, share) {}

    // Held by value, so it lives exactly as long as this object.
    platform::NativeFile m_file;
};

} // namespace morvane
