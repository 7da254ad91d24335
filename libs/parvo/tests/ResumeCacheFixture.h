#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "tests/support/ReaderPrograms.h"

namespace parvo::test {

/// Runs `sql` through the `sqlite3` program on the database at `path` and gives what it printed.
inline std::string sqliteOutput(const std::string& path, const std::string& sql) {
    return zq::test::run("sqlite3 -batch '" + path + "' \"" + sql + "\"");
}

/// A scratch base directory, a clock that tests set, the engine log, and the `sqlite3` program as an independent
/// reader of the database.
class ResumeCacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        m_folder = std::filesystem::temp_directory_path() / ("resume-cache-" + std::to_string(random()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        m_cache.reset();
        std::filesystem::remove_all(m_folder);
    }

    std::string databasePath() const { return (m_folder / SqliteResumeCache::kFileName).string(); }
    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    SqliteResumeCache& open() {
        m_cache.reset();
        m_cache = SqliteResumeCache::CreateSqliteResumeCache(m_folder.c_str(), true, [this] { return m_now; });
        EXPECT_TRUE(m_cache) << "the cache did not open";
        return *m_cache;
    }

    /// Runs `sql` through the `sqlite3` program and gives what it printed.
    std::string sqlite(const std::string& sql) const { return sqliteOutput(databasePath(), sql); }

    static void writeFile(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    std::filesystem::path m_folder;
    int64_t m_now = 1'700'000'000;
    ParvoLogCapture m_log;
    std::unique_ptr<SqliteResumeCache> m_cache;
};

} // namespace parvo::test
