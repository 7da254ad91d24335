#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/parvo/core/Log.h"

namespace parvo::test {

/// Collects the engine log's lines, every level, while it lives.
class ParvoLogCapture {
public:
    ParvoLogCapture() {
        setLogLevel(PARVO_LOG_TRACE);
        registerLogCallback(&ParvoLogCapture::receive, this);
    }
    /// Leaves the log at its default level, so that the tests after it do not write every line.
    ~ParvoLogCapture() {
        registerLogCallback(nullptr, nullptr);
        setLogLevel(PARVO_LOG_WARN);
    }
    ParvoLogCapture(const ParvoLogCapture&) = delete;
    ParvoLogCapture& operator=(const ParvoLogCapture&) = delete;

    int count(std::string_view text) const {
        std::lock_guard lock(m_mutex);
        int found = 0;
        for (const auto& line : m_lines)
            found += line.find(text) != std::string::npos;
        return found;
    }
    bool contains(std::string_view text) const { return count(text) > 0; }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        m_tags.clear();
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    /// The tag of the first line that holds `text`; empty when none does.
    std::string tagOf(std::string_view text) const {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].find(text) != std::string::npos) return m_tags[i];
        }
        return {};
    }

private:
    static void receive(parvo_log_level, const char* message, const char* tag, const char*, int, void* context) {
        auto* self = static_cast<ParvoLogCapture*>(context);
        std::lock_guard lock(self->m_mutex);
        self->m_lines.emplace_back(message);
        self->m_tags.emplace_back(tag ? tag : "");
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_tags;
};

} // namespace parvo::test
