// Turning imported models into sculpt layers: each model's mesh becomes a signed-distance form on the sculpt thread,
// and then the nodes that show it become layers that hold the form.

#include "editor/editing/forms/MeshConversion.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/document/forms/LayerJobs.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/editing/Editor.h"
#include "editor/settings/EditingSettings.h"
#include "engine/core/Log.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/mesh/Mesh.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/SculptState.h"

namespace zq {

MeshPosColor voxelMesh(const MeshData& data, float voxelsPerUnit) {
    MeshPosColor mesh;
    mesh.vertices.reserve(data.vertices.size());
    for (const RigidVertex& vertex : data.vertices) {
        const auto [r, g, b, a] = vertex.color;
        mesh.vertices.push_back(
            {vertex.position * voxelsPerUnit, uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24});
    }
    for (const MeshData::SubMesh& submesh : data.submeshes)
        for (uint32_t i = 0; i < submesh.indexCount; ++i)
            mesh.indices.push_back(uint32_t(int64_t(data.indices[submesh.firstIndex + i]) + submesh.baseVertex));
    if (data.submeshes.empty()) mesh.indices = data.indices;
    return mesh;
}

namespace {

/// Runs on the sculpt thread: fills the new, empty layer from the mesh. False for a mesh that cannot be converted,
/// or a cancellation, with the layer left empty.
struct ConversionJob {
    std::shared_ptr<const Mesh> mesh;
    float voxelsPerUnit = 0;
    std::shared_ptr<ComposedProgressTracker> progress;

    bool operator()(SculptLevelSet& levelSet) const {
        if (progress->isCancelled()) return false;
        MeshPosColor converted = voxelMesh(mesh->data(), voxelsPerUnit);
        if (!isValidConversionInput(converted)) {
            logWarning("A model's mesh cannot be converted at {} voxels to the unit", voxelsPerUnit);
            return false;
        }
        const VoxelBox box = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&converted});
        std::unique_ptr<CompactLevelSet> compact = CompactLevelSet::make(box.size());
        if (!compact) return false;
        std::vector<MeshPosColor*> meshes{&converted};
        translateMeshes(meshes, box.min);
        const auto converting = progress->createChild(1);
        if (!compact->convertMeshes(meshes, nullptr, converting.get())) return false;
        SculptLevelSet::Rollback rollback(levelSet);
        if (!apply(levelSet, *compact, box.min, ApplyMode::Replace)) return false;
        levelSet.markAllBlocksDirty();
        const auto meshing = progress->createChild(0.1f);
        levelSet.refreshSurface(meshing.get());
        rollback.commit();
        return true;
    }
};

} // namespace

std::shared_ptr<MeshConversion> Editor::convertMeshToSculpt(XaGroupRef group,
                                                            std::shared_ptr<ComposedProgressTracker> progress) {
    auto conversion = std::make_shared<MeshConversion>();
    conversion->progress = progress ? std::move(progress) : std::make_shared<ComposedProgressTracker>();
    conversion->nodes = collectSelectedOfType(NodeType::Model);
    if (conversion->nodes.empty()) return nullptr;
    group.checkpoint();
    for (const NodeRef node : conversion->nodes) {
        const ModelHandle& model = m_graph.getModel(m_graph.dataNode(node));
        if (!model || std::ranges::any_of(conversion->forms, [&](const auto& each) { return each.model == model; }))
            continue;
        const std::shared_ptr<const Mesh> mesh = model->mesh;
        const Aabb3f bounds = mesh ? mesh->bounds() : Aabb3f::empty();
        const float extent = bounds.isEmpty() ? 0 : maxComponent(bounds.size());
        if (!(extent > 0)) {
            // A model without a surface cannot become a layer; the whole conversion fails with it.
            conversion->jobs.push_back(makeFuture(false));
            continue;
        }
        const float voxelsPerUnit = float(settings::meshToMorvaneResolution.get()) / extent;
        FormHandle form = FormBigData::instance().create(sculptLayers(), voxelsPerUnit, false);
        conversion->jobs.push_back(submitToLayer(
            form->layer,
            ConversionJob{
                .mesh = mesh, .voxelsPerUnit = voxelsPerUnit, .progress = conversion->progress->createChild(1)}));
        conversion->forms.push_back({model, std::move(form)});
    }
    return conversion;
}

bool Editor::finishMeshConversion(XaGroupRef group, MeshConversion& conversion) {
    bool converted = true;
    for (Future<bool>& job : conversion.jobs)
        converted &= !job.hasException() && job.get();
    if (!converted || conversion.progress->isCancelled()) return false;
    for (const NodeRef node : conversion.nodes) {
        const ModelHandle& model = m_graph.getModel(m_graph.dataNode(node));
        const auto found = std::ranges::find(conversion.forms, model, &MeshConversion::Converted::model);
        if (!MORVANE_VERIFY(found != conversion.forms.end(), "internal error")) continue;
        convertNodeToLayer(group, node, found->form);
    }
    return true;
}

void Editor::convertNodeToLayer(XaGroupRef group, NodeRef node, FormHandle form) {
    group.checkpoint();
    const Pose pose = m_graph.getLocalPose(node);
    const Repetition repetitions = m_graph.getRepetitions(node);
    m_graph.changeType(node, NodeType::Layer);
    m_graph.setLocalPose(node, pose);
    m_graph.setRepetitions(node, repetitions);
    m_graph.setForm(node, std::move(form));
}

} // namespace zq
