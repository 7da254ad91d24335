/*
 * Checks the program's declared system dependencies against a hand-written table, in both
 * directions. Two small templates turn a pair of types into a record through makeSystemDependency,
 * so the table is built by the same function for strong and weak entries and differs only in the
 * types and the flag passed. The test then counts each record of one list in the other, which
 * makes the order of either list irrelevant. A mismatch is reported as readable text built from
 * the record's own fields.
 */
#include <gmock/gmock.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "apps/formwell/EditorUIAppItemsSystem.h"
#include "apps/formwell/PelagoEditorUISystem.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/LogicalScreenRenderer.h"
#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/entity/System.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/VertexTypeSystem.h"
#include "engine/render/OffscreenRender.h"
#include "engine/render/RenderTargetPool.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/mesh/Material.h"
#include "engine/render/ssao/Ssao.h"
#include "engine/render/view/MainSceneView.h"
#include "engine/render/view/ShadowSceneView.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptSystem.h"

namespace zq {
namespace {

// Used only for failure messages. The result has the form "A -> B (weak, to an object)", with the
// dependent first and what it depends on second.
std::string describe(const SystemDependency& record) {
    // Any edge type other than ToSystem is printed as "to an object".
    return fmt::format("{} -> {} ({}, {})", systemTypeName(record.system), systemTypeName(record.dependency),
                       record.strong ? "strong" : "weak",
                       record.edgeType == DependencyEdgeType::ToSystem ? "to a system" : "to an object");
}

// The order of the template arguments matters: the first type is the one that depends on the
// second, and swapping them gives a different record.
template <class Dependent, class Dependency>
SystemDependency needs() {
    return makeSystemDependency<Dependent, Dependency>(true);
}

// Differs from needs() only in the flag, so the same pair of types may stand in the table once
// through each, as PelagoEditorUISystem with EditorUIAppItemsSystem does.
template <class Dependent, class Dependency>
SystemDependency uses() {
    return makeSystemDependency<Dependent, Dependency>(false);
}

// Every record once, and nothing else: a missing record lets a system start before what it reaches in its start hook,
// or lets a composition start without a system that it calls.
TEST(SystemDependencies, TheProgramDeclaresWhatEachSystemNeedsAndUses) {
    // Equality has to tell those two records of one pair apart, or each would be counted twice
    // below.
    const std::vector<SystemDependency> expected = {
        needs<FormwellSystem, GuiRenderingSystem>(),
        needs<FormwellSystem, PrimitiveDrawSystem>(),
        needs<FormwellSystem, RenderDeviceSystem>(),
        needs<FormwellSystem, Core>(),
        needs<PelagoEditorUISystem, EditorUISystem>(),
        needs<PelagoEditorUISystem, EditorUIAppItemsSystem>(),
        uses<PelagoEditorUISystem, EditorUIAppItemsSystem>(),
        needs<PelagoEditorUISystem, RenderDeviceSystem>(),
        uses<PelagoEditorUISystem, SceneGraph>(),
        uses<PelagoEditorUISystem, SculptSystem>(),
        uses<PelagoEditorUISystem, SculptSurfaceRenderer>(),
        needs<Core, EditorUISystem>(),
        needs<Core, GuiRenderingSystem>(),
        uses<Core, FormwellSystem>(),
        needs<Core, RenderDeviceSystem>(),
        needs<Core, SceneGraph>(),
        uses<Core, SculptSurfaceRenderer>(),
        needs<Core, SculptSystem>(),
        needs<SculptSystem, RenderDeviceSystem>(),
        needs<SculptSystem, SceneGraph>(),
        needs<SculptSystem, SculptSurfaceRenderer>(),
        needs<SculptSurfaceRenderer, RenderDeviceSystem>(),
        needs<SculptSurfaceRenderer, SceneGraph>(),
        uses<RaytraceSceneView, RenderDeviceSystem>(),
        needs<LogicalScreenRenderer, RenderDeviceSystem>(),
        needs<LogicalScreenRenderer, PrimitiveDrawSystem>(),
        needs<LogicalScreenRenderer, GuiRenderingSystem>(),
        needs<UiClippingSystem, RenderDeviceSystem>(),
        needs<Ssao, RenderDeviceSystem>(),
        needs<FontSystem, RenderDeviceSystem>(),
        needs<GuiRenderingSystem, RenderDeviceSystem>(),
        needs<GuiRenderingSystem, SceneGraph>(),
        needs<GuiRenderingSystem, UiClippingSystem>(),
        needs<OffscreenRender, RenderDeviceSystem>(),
        uses<OffscreenRender, SceneGraph>(),
        needs<PrimitiveDrawSystem, RenderDeviceSystem>(),
        needs<PrimitiveDrawSystem, SceneGraph>(),
        needs<PrimitiveDrawSystem, FontSystem>(),
        needs<PrimitiveDrawSystem, UiClippingSystem>(),
        uses<RenderTargetPoolSystem, RenderDeviceSystem>(),
        uses<SceneGraph, RenderDeviceSystem>(),
        uses<SceneGraph, PrimitiveDrawSystem>(),
        uses<SceneView, RenderDeviceSystem>(),
        needs<MainSceneView, RenderTargetPoolSystem>(),
        uses<MainSceneView, RenderDeviceSystem>(),
        uses<MainSceneView, Ssao>(),
        needs<DefaultMaterial, RenderDeviceSystem>(),
        uses<DefaultMaterial, VertexTypeSystem>(),
        uses<ShadowSceneView, RenderDeviceSystem>(),
        needs<EditorUIAppItemsSystem, EditorUISystem>(),
        needs<EditorUIAppItemsSystem, PrimitiveDrawSystem>(),
        needs<EditorUIAppItemsSystem, RenderDeviceSystem>(),
        needs<EditorUIAppItemsSystem, SceneGraph>(),
    };
    // Index 3 is the fourth entry, FormwellSystem with Core. An entry inserted or removed above it
    // shifts the index, so keep the two in step.
    EXPECT_EQ(expected[3].edgeType, DependencyEdgeType::ToObject) << "the editor core is no system";

    const std::vector<SystemDependency>& declared = systemDependencyDeclarations();
    // A count of 0 means the record is not declared, and 2 that it is declared twice. EXPECT lets
    // the loop go on, so one run lists every mismatch.
    for (const SystemDependency& record : expected)
        EXPECT_EQ(std::ranges::count(declared, record), 1) << describe(record);
    // The reverse pass finds declarations that the table lacks, which the first loop cannot notice
    // because it looks up only expected records.
    for (const SystemDependency& record : declared)
        EXPECT_EQ(std::ranges::count(expected, record), 1) << "not expected: " << describe(record);
}

} // namespace
} // namespace zq
