// Turning imported models into sculpt layers: each model's mesh becomes a signed-distance form on the sculpt thread,
// and then the nodes that show it become layers that hold the form.

#include "editor/editing/forms/MeshConversion.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/document/forms/LayerJobs.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/editing/Editor.h"
#include "editor/settings/EditingSettings.h"
#include "engine/core/Log.h"
#include "engine/core/PoseValidation.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/mesh/Mesh.h"
#include "exchange/options/ImportOptions.h"
#include "sculpt/convert/SculptFromMesh.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/SculptState.h"

namespace zq {
namespace {

/// Each model's share of the progress for reading its package again, beside a share of 1 for its conversion. Without
/// subdivision the model's own mesh is handed on at once, which is worth a token.
constexpr float kRereadShare = 1;
constexpr float kHandedOnShare = 0.01f;

} // namespace

std::shared_ptr<MeshConversion> Editor::convertMeshToSculpt(XaGroupRef group,
                                                            std::shared_ptr<ComposedProgressTracker> progress) {
    auto conversion = std::make_shared<MeshConversion>();
    conversion->progress = progress ? std::move(progress) : std::make_shared<ComposedProgressTracker>();
    conversion->nodes = collectSelectedOfType(NodeType::Model);
    if (conversion->nodes.empty()) return nullptr;
    group.checkpoint();
    for (const NodeRef node : conversion->nodes) {
        const ModelHandle& model = m_graph.getModel(m_graph.checkNormalNode(node));
        if (!model || std::ranges::any_of(conversion->forms, [&](const auto& each) { return each.model == model; }))
            continue;
        const std::shared_ptr<const Mesh> mesh = model->mesh;
        if (!mesh || !isConvertibleModel(mesh->data())) {
            // A model without a surface cannot become a layer; the whole conversion fails with it.
            conversion->jobs.push_back(makeFuture(false));
            continue;
        }
        const float voxelsAcross = float(settings::meshToMorvaneResolution.get());
        const float voxelsPerUnit = voxelsAcross / maxComponent(mesh->bounds().size());
        const bool subdivide = settings::meshToMorvaneSubdivide.get();
        const auto reading = conversion->progress->createSimpleChild(subdivide ? kRereadShare : kHandedOnShare);
        const auto converting = conversion->progress->createChild(1);
        std::optional<meshio::ImportOptions> subdivision;
        // A model without a stored package is converted as it is.
        if (subdivide && model->usdzPath.isValid()) {
            subdivision.emplace();
            subdivision->subdivideAdaptive = true;
            subdivision->subdivideDensity = voxelsAcross;
            const color3 fallback = settings::lastPickedSrgb.get();
            subdivision->fallbackColor = {fallback.r, fallback.g, fallback.b};
        }
        PendingForm pending = FormBigData::instance().createFromModel(sculptLayers(), *model.get(), voxelsPerUnit,
                                                                      converting, std::move(subdivision), reading);
        conversion->jobs.push_back(std::move(pending.filled));
        conversion->forms.push_back({model, std::move(pending.form)});
    }
    return conversion;
}

bool Editor::finishMeshConversion(XaGroupRef group, MeshConversion& conversion) {
    bool converted = true;
    for (Future<bool>& job : conversion.jobs)
        converted &= !job.hasException() && job.get();
    if (!converted || conversion.progress->isCancelled()) return false;
    for (const NodeRef node : conversion.nodes) {
        const ModelHandle& model = m_graph.getModel(m_graph.checkNormalNode(node));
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
    const LocId name = m_graph.getName(node);
    m_graph.changeType(node, NodeType::Layer);
    m_graph.setName(node, name);
    m_graph.setLocalPose(node, sanitizePose(pose));
    m_graph.setRepetitions(node, repetitions);
    m_graph.setForm(node, std::move(form));
}

} // namespace zq
