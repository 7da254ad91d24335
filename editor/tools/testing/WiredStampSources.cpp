/*
 * Joins a stamp source to its three caches and advances them in turn with one polled executor, so
 * that a test decides when their work moves on.
 */
#include "editor/tools/testing/WiredStampSources.h"

#include <gtest/gtest.h>

#include "engine/core/File.h"

namespace morvane::test {

void touch(const Path& path) {
    const std::unique_ptr<File> file = path.open(OpenMode::Write);
    ASSERT_TRUE(file && file->write("x", 1) == 1 && file->close()) << path.toString();
}

WiredStampSources::WiredStampSources() {
    source.setCaches(&folders, &stamps, &parametric);
}

// Running out of rounds is not reported, so a caller that depends on idleness checks it itself.
void WiredStampSources::settle(int rounds) {
    for (int round = 0; round < rounds && source.getBusyState() != zq::VolumeShapeSource::BusyState::Idle; ++round) {
        folders.update();
        stamps.update();
        parametric.update();
        executor.drain();
    }
}

} // namespace morvane::test
