#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/File.h"

namespace morvane {

/// A read-only file over bytes that were registered under the `InMemory` root, such as an image embedded in a mesh
/// file. The registry may be used from any thread. The bytes live until their owner has released them and no file is
/// open.
class InMemoryFile final : public File {
public:
    /// Returns a fresh path such as "0.png". `extension` has no dot.
    static Path registerAsset(std::string_view extension, std::vector<std::byte> bytes);
    static Path registerAsset(std::string_view extension, std::string_view bytes);
    static void releaseAsset(const Path& path);

    static bool exists(const Path& path);
    /// 0 for a path that is not registered.
    static uint64_t assetSize(const Path& path);
    /// Null for a path that is not registered.
    static std::unique_ptr<File> open(const Path& path);

    ~InMemoryFile() override;

    bool isOpen() const override { return true; }
    int64_t read(void* destination, int64_t count) override;
    int64_t write(const void* source, int64_t count) override;
    bool flush() override;
    int64_t tell() const override { return m_position; }
    int64_t size() const override { return m_size; }
    bool seek(SeekOrigin origin, int64_t offset) override;
    bool close() override;
    const std::byte* map() override { return m_data; }

private:
    InMemoryFile(const Path& path, std::span<const std::byte> bytes);

    const std::byte* m_data;
    int64_t m_size;
    int64_t m_position = 0;
};

} // namespace morvane
