#pragma once

#include "editor/document/testing/TestScene.h"
#include "editor/files/DocumentFiles.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"

#include <gtest/gtest.h>

namespace zq::test {

/// The package of the scene's `stage` model, which no reader takes for a stage.
inline constexpr std::string_view kStageOfBytes = "a stage of bytes";

/// A scene with one node of every kind that a document stores, and the services to save and open it.
struct DocumentScene : TestScene {
    DocumentServices services{.layers = runtime.manager(), .jobs = asyncExecutor()};
    NodeRef ball, sharedBall, platonic, link, tree, primitive, camera, model, stage, group;
    RefArtList images;

    DocumentScene();

    std::unique_ptr<NodeGraphCheckpoint> snapshot() const;
    Result save(const Path& target) { return snapshot()->save(target, services); }
    /// Opens the document, and waits until its layers have been read.
    std::unique_ptr<NodeGraphCheckpoint> open(const Path& document);
};

/// The whole subfile, or nothing.
std::optional<std::string> subfileText(const Path& document, std::string_view name);

} // namespace zq::test
