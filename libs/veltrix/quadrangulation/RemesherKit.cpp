/*
 * Implements the C calls that run a quad remeshing, with a heap-allocated context as the opaque
 * handle between them. A caller starts the engine, opens a context, gives it an input mesh and
 * settings, runs the job and then ends the context. The job turns the caller's arrays into a
 * triangle mesh, derives a quad target, tries the field engine and falls back to split triangles
 * for small targets or a reported fault. Progress and the result go out through process-wide
 * callbacks, and exceptions become a failure notice plus a false return.
 */
#include "libs/veltrix/quadrangulation/RemesherKit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/FacetArea.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/quadrangulation/FieldRemesher.h"
#include "libs/veltrix/quadrangulation/SplitTriangleRemesher.h"

namespace {

using Mesh = veltrix::SurfaceMesh<float, uint32_t>;

constexpr const char* kColorAttribute = "color";
constexpr float kFailureNotice = -1.0f;
constexpr float kByteScale = 255.0f;
/// The settings' adaptivity runs from 0 to this.
constexpr float kFullAdaptivity = 100.0f;
/// The share of the progress that the engines fill; handing back the result fills the rest.
constexpr float kRemeshingShare = 0.9f;
/// Fewer quads than this are too few for a lattice to follow the form: the split-triangle path makes them.
constexpr uint64_t kFewestFieldQuads = 64;

// Shared by all contexts and atomic, so they can be set on one thread while jobs on others read
// them.
std::atomic<bool> g_started{false};
std::atomic<QRLib_ProgressCallback> g_progress{nullptr};
std::atomic<QRLib_OutputCallback> g_output{nullptr};

/// One remeshing context: the caller's records, the stop request and the result, which lives with the context.
struct RemeshingContext {
    void* user = nullptr;
    // Borrowed from the caller, not owned; read only once the job runs.
    const QRLib_Mesh* input = nullptr;
    // Zeroed until settings are given, in which case quad_target yields 1.
    QRLib_RemeshSettings settings{};
    // Never cleared: after one refusal this context's later jobs stop at their first notice.
    bool stop_requested = false;

    std::vector<float> result_points;
    std::vector<int> result_offsets;
    std::vector<int> result_vertices;
    std::vector<uint8_t> result_colors;
    // Points into the four vectors above, so changing them invalidates it.
    QRLib_Mesh result{};
};

/// Passes a notice to the process-wide callback; false when the caller asks to stop.
bool notify(RemeshingContext& context, float progress, const char* message = nullptr) {
    // Loaded once, so a callback cleared by another thread between the test and the call cannot
    // turn into a null call.
    const QRLib_ProgressCallback callback = g_progress.load();
    if (callback && !callback(progress, message, context.user)) context.stop_requested = true;
    return !context.stop_requested;
}

/// The input as a triangle mesh, polygons fanned and triangles that name a vertex twice left out, with its colours as
/// floats in [0, 1].
Mesh read_input(const QRLib_Mesh& input) {
    if (!input.m_points || !input.m_faceBlocs || !input.m_faceVertices || input.m_numPoints <= 0 ||
        input.m_numFaceBlocs < 2)
        throw veltrix::Error("the input mesh is empty");
    Mesh mesh;
    mesh.add_vertices(uint32_t(input.m_numPoints), std::span(input.m_points, size_t(input.m_numPoints) * 3));
    std::vector<uint32_t> triangles;
    for (int f = 0; f + 1 < input.m_numFaceBlocs; ++f) {
        // The difference test also catches offsets that run backwards. Both bounds are checked
        // before any corner is read.
        const int begin = input.m_faceBlocs[f], end = input.m_faceBlocs[f + 1];
        if (begin < 0 || end > input.m_numFaceVertices || end - begin < 3)
            throw veltrix::Error("facet " + std::to_string(f) + " has fewer than three corners");
        for (int k = begin; k < end; ++k)
            if (input.m_faceVertices[k] < 0 || input.m_faceVertices[k] >= input.m_numPoints)
                throw veltrix::Error("facet " + std::to_string(f) + " names a vertex that does not exist");
        // The fan turns around the first corner: a facet with corners 0 to 4 gives (0, 1, 2), (0,
        // 2, 3) and (0, 3, 4).
        for (int k = begin + 1; k + 1 < end; ++k) {
            const int a = input.m_faceVertices[begin], b = input.m_faceVertices[k], c = input.m_faceVertices[k + 1];
            // A triangle that names a vertex twice covers nothing, and its sides would pinch the surface.
            if (a == b || b == c || c == a) continue;
            triangles.insert(triangles.end(), {uint32_t(a), uint32_t(b), uint32_t(c)});
        }
    }
    mesh.add_triangles(uint32_t(triangles.size() / 3), triangles);
    if (input.m_colors) {
        // Relies on QRLib_setInputMesh having admitted only 3 or 4 channels when colours are
        // present.
        const size_t count = size_t(input.m_numPoints) * size_t(input.m_numColorChannels);
        std::vector<float> colors(count);
        for (size_t i = 0; i < count; ++i)
            colors[i] = float(input.m_colors[i]) / kByteScale;
        mesh.create_attribute<float>(kColorAttribute, veltrix::AttributeElement::Vertex, veltrix::AttributeUsage::Color,
                                     size_t(input.m_numColorChannels), colors);
    }
    return mesh;
}

/// The quad count asked for: the settings' count, or the surface area over the square of the edge length.
uint64_t quad_target(double area, const QRLib_RemeshSettings& settings) {
    // An area of 6 with edge length 0.25 gives 6 / 0.0625 = 96 quads. The floor of 1 keeps a very
    // long edge from asking for none.
    if (settings.m_targetEdgeLength > 0.0f) {
        const double length = settings.m_targetEdgeLength;
        return uint64_t(std::max(1.0, std::ceil(area / (length * length))));
    }
    // Clamped before the cast, since a negative count would wrap to a huge unsigned one.
    return uint64_t(std::max(1, settings.m_targetQuadCount));
}

// Copies the quads into the context's own vectors, because the mesh dies when remesh returns while
// the caller may read the result until the context ends. A later successful job on the same
// context overwrites it.
void keep_result(RemeshingContext& context, const Mesh& quads, bool with_colors) {
    const auto points = quads.get_vertex_to_position().get_all();
    context.result_points.assign(points.begin(), points.end());
    // The leading 0 makes the offsets one longer than the facet count: two quads give 0, 4, 8.
    context.result_offsets.assign(1, 0);
    context.result_vertices.clear();
    for (uint32_t f = 0; f < quads.get_num_facets(); ++f) {
        for (const uint32_t v : quads.get_facet_vertices(f))
            context.result_vertices.push_back(int(v));
        context.result_offsets.push_back(int(context.result_vertices.size()));
    }
    QRLib_Mesh& result = context.result;
    // Clears what is not set below, so normals and reserved pointers read as null, and colours too
    // when there are none.
    result = {};
    result.m_points = context.result_points.data();
    result.m_numPoints = int(quads.get_num_vertices());
    result.m_faceBlocs = context.result_offsets.data();
    result.m_numFaceBlocs = int(context.result_offsets.size());
    result.m_faceVertices = context.result_vertices.data();
    result.m_numFaceVertices = int(context.result_vertices.size());
    result.m_numColorChannels = 3;
    if (with_colors) {
        const auto& colors = quads.get_attribute<float>(kColorAttribute);
        context.result_colors.resize(colors.get_all().size());
        // Clamping comes first because 1.2 would scale to 306 and wrap to 50 in a byte; clamped,
        // it gives 255. Rounding brings an untouched input byte back to its value.
        std::transform(colors.get_all().begin(), colors.get_all().end(), context.result_colors.begin(),
                       [](float c) { return uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * kByteScale)); });
        result.m_colors = context.result_colors.data();
        result.m_numColorChannels = int(colors.get_num_channels());
    }
}

// Runs one job on the calling thread. Returns true both when finished and when stopped; only a
// finished job reaches the output callback. Failures leave as exceptions for QRLib_doQuadRemeshing
// to catch.
bool remesh(RemeshingContext& context) {
    if (!notify(context, 0.0f)) return true;
    Mesh mesh = read_input(*context.input);
    const float area = veltrix::compute_mesh_area(mesh);
    // Tested before the sign: an infinite area would pass the next check, and NaN would be
    // reported as no area.
    if (!std::isfinite(area)) throw veltrix::Error("the mesh has a point that is not a finite number");
    if (!(area > 0)) throw veltrix::Error("the mesh has no area");
    const bool with_colors = context.input->m_colors != nullptr;
    const std::string_view colors = with_colors ? kColorAttribute : "";
    const uint64_t target = quad_target(area, context.settings);
    const float adaptivity = context.settings.m_adaptivity / kFullAdaptivity;

    // Carries a refusal from the progress callback to the engines, which receive its address.
    std::atomic<bool> stop{false};
    // The engine's fractions map onto [from, kRemeshingShare]; a fallback after a failed field run continues from
    // where that run stopped, so that the progress never goes back.
    float from = 0.0f, reached = 0.0f;
    // If the field run stops at fraction 0.5, reached is 0.45; the fallback then starts there, and
    // its own 0.5 maps to 0.45 + 0.45 × 0.5 = 0.675.
    auto forward = [&](const std::string&, float fraction) {
        reached = from + (kRemeshingShare - from) * std::clamp(fraction, 0.0f, 1.0f);
        if (!notify(context, reached)) stop = true;
    };
    Mesh quads;
    std::string fallback_reason;
    if (target < kFewestFieldQuads) {
        fallback_reason = fmt::format("{} quads are too few for a lattice", target);
    } else {
        veltrix::quadrangulation::FieldRemeshing fields =
            veltrix::quadrangulation::remesh_by_fields(mesh, target, adaptivity, colors, forward, &stop);
        // Checked before the fault, so a stopped field run does not start the fallback.
        if (stop.load()) return true;
        if (fields.fault.empty())
            quads = std::move(fields.quads);
        else
            fallback_reason = std::move(fields.fault);
    }
    // A non-empty reason is what selects the fallback, whether the field engine was skipped or
    // reported a fault.
    if (!fallback_reason.empty()) {
        veltrix::logger().info("[QRLib] remeshing by split triangles: {}", fallback_reason);
        from = reached;
        // The mesh is given away here, so nothing after this may read it.
        quads = veltrix::quadrangulation::remesh_by_split_triangles(std::move(mesh), target, adaptivity, colors,
                                                                    forward, &stop);
    }
    // The final notice precedes the result: answering false even at 1.0 withholds the output.
    if (stop.load() || !notify(context, 1.0f)) return true;
    keep_result(context, quads, with_colors);
    if (const QRLib_OutputCallback output = g_output.load()) output(&context.result, context.user);
    return true;
}

} // namespace

extern "C" {

bool QRLib_isStarted() {
    return g_started.load();
}

// The name is only tested for null, and starting again while started also succeeds.
bool QRLib_start(const char* host_name) {
    if (!host_name) return false;
    g_started = true;
    return true;
}

// Returns whether the engine was running, so a second call in a row gives false.
bool QRLib_end() {
    return g_started.exchange(false);
}

// The caller owns the returned context and must release it with QRLib_endOneRemeshing. This is the
// only call here that requires a started engine.
void* QRLib_startOneRemeshing(void* user) {
    if (!g_started.load()) return nullptr;
    auto* context = new RemeshingContext;
    context->user = user;
    return context;
}

// Frees the result arrays along with the context; a null handle does nothing.
void QRLib_endOneRemeshing(void* context) {
    delete static_cast<RemeshingContext*>(context);
}

// Null is allowed: jobs then run without notices and cannot be asked to stop.
void QRLib_setProgressCallback(QRLib_ProgressCallback callback) {
    g_progress = callback;
}

void QRLib_setOutputCallback(QRLib_OutputCallback callback) {
    g_output = callback;
}

// Checks only pointers and the channel count; offsets and vertex indices are checked when the job
// reads them, and faults there arrive as a failure notice.
bool QRLib_setInputMesh(const QRLib_Mesh* mesh, void* context) {
    if (!mesh || !context || !mesh->m_points || !mesh->m_faceBlocs || !mesh->m_faceVertices) return false;
    if (mesh->m_colors && mesh->m_numColorChannels != 3 && mesh->m_numColorChannels != 4) return false;
    static_cast<RemeshingContext*>(context)->input = mesh;
    return true;
}

bool QRLib_setRemeshSettings(const QRLib_RemeshSettings* settings, void* context) {
    if (!settings || !context) return false;
    // An infinite length would divide the area down to 0 and so ask for a single quad.
    if (settings->m_targetEdgeLength > 0.0f && !std::isfinite(settings->m_targetEdgeLength)) return false;
    static_cast<RemeshingContext*>(context)->settings = *settings;
    return true;
}

// Guide curves are accepted but do not steer this engine.
bool QRLib_addCurve(const QRLib_Curve* curve, void* context) {
    return curve && context && curve->m_points && curve->m_numPoints > 0;
}

// Keeps C++ exceptions from crossing the C boundary. A missing context or input returns false
// without a notice.
bool QRLib_doQuadRemeshing(void* handle) {
    auto* context = static_cast<RemeshingContext*>(handle);
    if (!context || !context->input) return false;
    try {
        return remesh(*context);
    } catch (const std::exception& error) {
        // The message belongs to the exception, so a callback that wants to keep the text must
        // copy it. Its answer does not change the false return.
        notify(*context, kFailureNotice, error.what());
        return false;
    }
}

} // extern "C"
