#include "bench/exchange/ExportMeshes.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/testing/EditorFixture.h"
#include "exchange/export/ProcessedMeshCache.h"
#include "exchange/formats/MeshWriters.h"
#include "libs/usd/FileFormat.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

// The whole road of an export, from a document holding the body to a GLB file at a tenth of its triangles.

namespace morvane::bench {
namespace {

/// A document whose one layer holds the body, painted, as the editor keeps it. Made once.
test::EditorFixture& bodyDocument() {
    static test::EditorFixture* const fixture = [] {
        // As the program does at start-up.
        formats::registerMeshWriters(usd::formatRegistry());
        formats::useDurableReplace(usd::formatRegistry());
        auto* made = new test::EditorFixture;
        zq::NodeRef layer;
        {
            auto undoStep = made->step("Add body");
            layer = made->editor.addLayer(undoStep, {}, test::EditorFixture::kResolution);
        }
        test::AnalyticShape shape = test::analyticSphere(kBodyRadius);
        shape.color = [](const Vec3& p) { return p.x > 0 ? 0xff2060d0u : 0xffc08030u; };
        made->editor.sculptLayers().submit(made->graph.getForm(layer)->layer, [shape](SculptLevelSet& set) {
            test::addShape(set, shape);
            set.refreshSurface();
        });
        made->runtime.manager().waitUntilIdle();
        made->settle();
        return made;
    }();
    return *fixture;
}

void sceneExport(benchmark::State& state) {
    useAllCores();
    test::EditorFixture& document = bodyDocument();
    meshio::ExportOptions options;
    options.fileFormat = meshio::FileFormat::glb;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    options.useRatio = true;
    options.targetRatio = 0.1f;
    options.path = Path::external(benchFile("scene-export.glb"));
    for (auto _ : state) {
        // Every repetition exports as the first export of the scene does, not from the meshes that the last one left.
        state.PauseTiming();
        meshio::ProcessedMeshCache::instance().clear();
        state.ResumeTiming();
        const Result exported = document.editor.exportScene(options).get();
        if (!exported) state.SkipWithError(exported.error().text());
    }
}
BENCHMARK(sceneExport)->Name("export/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
