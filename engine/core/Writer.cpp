/*
 * Collects bytes in memory and hands them to a file in larger blocks. Destruction flushes the
 * rest.
 */
#include "engine/core/Writer.h"

#include <algorithm>

#include "engine/core/File.h"
#include "engine/core/Log.h"

namespace morvane {

namespace {

/// A file answers -1 for failure.
uint64_t byteCount(int64_t answer) {
    return static_cast<uint64_t>(std::max<int64_t>(answer, 0));
}

} // namespace

FileWriter::FileWriter(uint64_t threshold, std::shared_ptr<File> file)
    : m_threshold(threshold), m_file(std::move(file)) {
    m_pending.reserve(threshold);
}

FileWriter::~FileWriter() {
    flush();
}

uint64_t FileWriter::write(const void* bytes, uint64_t count) {
    // Unbuffered writes report what the file took; buffered ones report `count`, before the
    // outcome is known.
    if (m_threshold == 0) return byteCount(m_file->write(bytes, static_cast<int64_t>(count)));
    const auto* first = static_cast<const std::byte*>(bytes);
    m_pending.insert(m_pending.end(), first, first + count);
    // With a threshold of 4, writes of 3 and 2 bytes leave together as one block of 5.
    if (m_pending.size() > m_threshold) flush();
    return count;
}

uint64_t FileWriter::tell() const {
    // Counts pending bytes as if they were already in the file.
    return byteCount(m_file->tell()) + m_pending.size();
}

void FileWriter::flush() {
    if (m_pending.empty()) return;
    const uint64_t written = byteCount(m_file->write(m_pending.data(), std::ssize(m_pending)));
    // The bytes that were not written are dropped, not retried.
    if (written != m_pending.size()) logSevere("Only wrote {}/{} bytes to file from buffer", written, m_pending.size());
    m_pending.clear();
}

} // namespace morvane
