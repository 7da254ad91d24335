/*
 * Runs one mesh through the QRLib kit and brings the quads back as a mesh. `quadrangulate_mesh`
 * settles the quad target, decimating the input first when the target is far below its facet
 * count, then lends the mesh's arrays to the kit through a `QRInputMesh` and builds a `QRJob`. The
 * job does its whole run inside its constructor, where the kit's callbacks record progress,
 * cancellation, failure or the result in the job's status. The caller reads that status
 * afterwards, and must copy the result out while the job still exists. The mesh, the input record
 * and the job therefore have to be destroyed in the reverse of that order.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/IndexedAttribute.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/quadrangulation/Quadrangulate.h"
#include "libs/veltrix/quadrangulation/internal/RemeshJob.h"

namespace veltrix::quadrangulation {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

constexpr const char* kHostName = "Orvel";
// Used in both directions: colours in [0, 1] are multiplied by it on the way to the kit and bytes
// are divided by it on the way back, so the two conversions have to change together.
constexpr float kByteScale = 255.0f;
// Lies outside [0, 1] on purpose of `on_progress`, which compares with it exactly; 2 has an exact
// float form, so the comparison holds.
constexpr float kIdleNotice = 2.0f;
/// A downsampling target is never below this ratio, so that it stays finite.
constexpr float kSmallestRatio = 1e-6f;
constexpr double kColorCollapseWeight = 1e-6f;

/// True when this module started the kit, and so stops it at exit.
bool g_started_here = false;

// Registered once, by the start that succeeds. A kit that was already running when the first job
// came belongs to other code, and the flag keeps this handler from ending it under that code.
void stop_kit_at_exit() {
    if (g_started_here && !QRLib_end()) logger().warn("Failed to deinitialize QRLib");
}

/// Starts the kit once per process; a failed start is tried again by the next job.
void ensure_kit_started() {
    // Scene remeshing builds jobs from several threads at once. The lock makes the others wait
    // until the first has finished starting the kit, instead of starting it twice or going on too
    // early.
    static std::mutex mutex;
    static bool done = false;
    std::lock_guard lock(mutex);
    if (done) return;
    if (QRLib_isStarted()) {
        g_started_here = false;
    } else {
        if (!QRLib_start(kHostName)) throw Error("[QRLib] Unable to initialize QRLib");
        g_started_here = true;
    }
    std::atexit(stop_kit_at_exit);
    // Set last: a start that throws leaves it false, which is what lets the next job try again,
    // and the exit handler is not registered twice.
    done = true;
}

bool is_set(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

/// Logs why not when the mesh has no float attribute of that name.
bool has_float_attribute(const Mesh& mesh, std::string_view name) {
    // The presence test comes before the type test, so that the type is asked only of an attribute
    // that exists.
    if (!mesh.has_attribute(name)) {
        logger().error("[QRLib] attribute {} not found", name);
        return false;
    }
    if (!mesh.is_attribute_type<float>(name)) {
        logger().error("[QRLib] attribute {} has wrong type. Was expecting float", name);
        return false;
    }
    return true;
}

// Translates the options into the kit's record. The adaptivity goes from a fraction to a
// percentage, so 0.5 becomes 50. The target edge length is passed on even when it is 0 or
// negative, which in this code means that the quad count rules. `has_normals` must tell whether
// the input record really carries normals, not whether the options name some.
QRLib_RemeshSettings make_settings(const Options& options, bool job_mode, bool has_normals) {
    QRLib_RemeshSettings settings{};
    settings.m_targetQuadCount = options.target_quad_count;
    settings.m_reservedScale = -1.0f;
    settings.m_targetEdgeLength = options.target_edge_length;
    settings.m_adaptQuadCount = options.adapt_quad_count;
    settings.m_adaptivity = options.adaptive_amount * 100.0f;
    settings.m_symmetry = symmetry_axis_name(options.symmetry);
    settings.m_switchA = options.kit_switch_a;
    settings.m_mode = job_mode ? -1 : 1;
    settings.m_switchB = options.kit_switch_b;
    settings.m_useNormals = has_normals;
    settings.m_reserved2 = 1;
    return settings;
}

} // namespace

const char* symmetry_axis_name(SymmetryAxes axes) {
    static constexpr const char* kNames[] = {nullptr, "X", "Y", "Z", "XY", "XZ", "YZ", "XYZ"};
    // The names are looked up by the enum's numeric value, so their order must match the enum.
    // Value 0 gives null, meaning no symmetry, and so does a value of 8 or more; the unsigned cast
    // sends negative values there too.
    const auto index = static_cast<uint32_t>(axes);
    return index < std::size(kNames) ? kNames[index] : nullptr;
}

QRJob::QRJob(const QRLib_Mesh& input, const Options& options, bool job_mode, const std::function<void(float)>& progress,
             const std::atomic<bool>* cancel)
    : m_progress(progress), m_cancel(cancel) {
    ensure_kit_started();
    // The callbacks cast their `user` argument back to a `QRJob`, so what is handed over here must
    // be the job itself, at an address that holds for the whole run.
    m_handle = QRLib_startOneRemeshing(this);
    // The callbacks are registered without a handle, so concurrent jobs share these two static
    // functions and are told apart by `user` alone.
    QRLib_setProgressCallback(&QRJob::on_progress);
    QRLib_setOutputCallback(&QRJob::on_output);
    if (!m_handle) throw Error("[QRLib] Unable to get a remeshing context");
    try {
        submit(input, options, job_mode);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the remeshing
        // context has to be ended here before the error goes on.
        QRLib_endOneRemeshing(m_handle);
        m_handle = nullptr;
        throw;
    }
    logger().debug("[QRLib] launching quadremeshing");
    // A failed run is only logged here. The status decides the outcome: if no callback changed it,
    // it is still Pending, and `quadrangulate_mesh` turns that into an error.
    if (!QRLib_doQuadRemeshing(m_handle)) {
        logger().error("[QRLib] quadremeshing error");
    } else if (m_status == QRJobStatus::Cancelled) {
        logger().debug("[QRLib] quadremeshing cancelled");
    } else if (m_status == QRJobStatus::Success) {
        logger().debug("[QRLib] quadremeshing success");
    }
}

// Hands over the mesh, the settings and the guide curves, in that order, before the run starts. It
// throws without cleaning up, since the constructor that calls it ends the context.
void QRJob::submit(const QRLib_Mesh& input, const Options& options, bool job_mode) {
    logger().debug("[QRLib] setting input mesh");
    if (!QRLib_setInputMesh(&input, m_handle)) throw Error("[QRLib] Unable to set input mesh");
    logger().debug("[QRLib] setting settings");
    // A length of 0 or below means unset and passes. NaN fails both halves of the test, and
    // positive infinity fails the second, so neither reaches the kit.
    VELTRIX_ASSERT_MSG(options.target_edge_length <= 0.f || std::isfinite(options.target_edge_length),
                       "target_edge_length must be a finite positive number");
    const QRLib_RemeshSettings settings = make_settings(options, job_mode, input.m_normals != nullptr);
    if (!QRLib_setRemeshSettings(&settings, m_handle)) throw Error("[QRLib] Unable to set remesh settings");
    for (const GuideCurve& curve : options.guide_curves) {
        // Points are stored as flat x, y, z triples: 12 floats make 4 points, while 7 floats would
        // leave a broken last point. Such a curve is skipped with a warning and the job goes on
        // without it.
        if (curve.points.empty() || curve.points.size() % 3 != 0) {
            logger().warn("[QRLib] skipping curve guide with invalid point count");
            continue;
        }
        const QRLib_Curve record{.m_points = curve.points.data(),
                                 .m_numPoints = int(curve.points.size() / 3),
                                 .m_paramInt = curve.param_int,
                                 .m_paramFloat = curve.param_float};
        QRLib_addCurve(&record, m_handle);
    }
}

QRJob::~QRJob() {
    if (m_handle) QRLib_endOneRemeshing(m_handle);
}

// Called by the kit during the run, with `user` being the job. Only a Pending job changes status
// here, so a later call cannot replace an outcome that is already recorded. The return value is
// false once the cancel flag is raised, whichever branch was taken.
bool QRJob::on_progress(float progress, const char* message, void* user) {
    auto& job = *static_cast<QRJob*>(user);
    // Read once, so that the status set below and the value returned agree even if the flag is
    // raised in the middle of the call.
    const bool cancelled = is_set(job.m_cancel);
    if (job.m_status != QRJobStatus::Pending) {
        logger().warn("[QRLib] job {} received a redundant notify call (reported progress: {}). Current status: {}",
                      user, progress, static_cast<int32_t>(job.m_status));
    } else if (progress >= 0.0f && progress <= 1.0f) {
        logger().trace("[QRLib] job {} progress {}", user, progress);
        // The listener hears this fraction even when the same call goes on to mark the job as
        // cancelled.
        if (job.m_progress) job.m_progress(progress);
        if (cancelled) {
            logger().debug("[QRLib] job {} cancel", user);
            job.m_status = QRJobStatus::Cancelled;
        }
    } else if (progress == kIdleNotice) {
        // The kit is busy without a fraction to tell: nothing changes.
    } else if (progress < 0.0f) {
        logger().warn("[QRLib] job {} error", user);
        // A negative progress is the kit's sign of failure, and the message with it may be null.
        // The status set here also makes `on_output` refuse a result that comes later.
        job.m_status = QRJobStatus::Failed;
        if (message) job.m_error_message = message;
    }
    return !cancelled;
}

// A result that arrives after the job has failed does not make it a success.
void QRJob::on_output(const QRLib_Mesh* result, void* user) {
    auto& job = *static_cast<QRJob*>(user);
    if (job.m_status == QRJobStatus::Failed) {
        logger().warn("[QRLib] job {} received a result after failing", user);
        return;
    }
    logger().debug("[QRLib] job {} success", user);
    // Only the pointer is kept. The job ends the remeshing context in its destructor, so the
    // result has to be read before that.
    job.m_result = result;
    job.m_status = QRJobStatus::Success;
}

// Converts a vertex colour attribute to bytes owned by `input` and points the record at them. All
// the checks come before the first write, so a refusal leaves `input` as it was and the job runs
// without these colours. An unexpected usage tag only draws a warning.
bool set_color_attribute(QRInputMesh& input, const Mesh& mesh, std::string_view name) {
    if (!has_float_attribute(mesh, name)) return false;
    const AttributeBase& base = mesh.get_attribute_base(name);
    const size_t channels = base.get_num_channels();
    if (channels != 3 && channels != 4) {
        logger().error("[QRLib] attribute {} has {} channels, needed 3 or 4 to be a valid color", name, channels);
        return false;
    }
    if (base.get_usage() != AttributeUsage::Color) logger().warn("[QRLib] attribute {} is not used as a color.", name);
    if (base.get_element_type() != AttributeElement::Vertex) {
        logger().error("[QRLib] attribute {} element type is not vertex", name);
        return false;
    }
    const auto values = mesh.get_attribute<float>(name).get_all();
    input.colors = std::make_unique<uint8_t[]>(values.size());
    // Out-of-range and NaN colours clamp rather than wrap to the low byte.
    for (size_t i = 0; i < values.size(); ++i)
        input.colors[i] = uint8_t(std::clamp(std::isnan(values[i]) ? 0.0f : values[i], 0.0f, 1.0f) * kByteScale);
    input.record.m_colors = input.colors.get();
    input.record.m_numColorChannels = int(channels);
    return true;
}

// Takes indexed normals of three channels. The values are copied into `input`, but the indices are
// lent straight from the mesh's storage, so the mesh must outlive `input` and stay unchanged.
bool set_normal_attribute(QRInputMesh& input, const Mesh& mesh, std::string_view name) {
    if (!has_float_attribute(mesh, name)) return false;
    if (!mesh.is_attribute_indexed(name)) {
        logger().error("[QRLib] attribute {} is not indexed", name);
        return false;
    }
    const auto& attribute = mesh.get_indexed_attribute<float>(name);
    const size_t channels = attribute.get_num_channels();
    if (channels != 3) {
        logger().error("[QRLib] attribute {} has {} channels, needed 3 for normals", name, channels);
        return false;
    }
    if (attribute.get_usage() != AttributeUsage::Normal)
        logger().warn("[QRLib] attribute {} is not used as a normal.", name);
    const auto values = attribute.values().get_all();
    input.normals = std::make_unique<float[]>(values.size());
    std::copy(values.begin(), values.end(), input.normals.get());
    input.record.m_normals = input.normals.get();
    // The reinterpretation below needs both types to have the same size; indices up to the largest
    // int then read the same either way.
    static_assert(sizeof(uint32_t) == sizeof(int));
    input.record.m_normalIndices = reinterpret_cast<const int*>(attribute.indices().get_all().data());
    input.record.m_numNormals = int(values.size() / 3);
    return true;
}

// Builds the kit's view of the mesh. Positions are borrowed from the mesh, while the facet arrays
// are built here and owned by the returned struct. They live on the heap, so the record's raw
// pointers stay valid when the struct is moved.
QRInputMesh make_qr_input_mesh(const Mesh& mesh, Options options) {
    // The remesher reads three coordinates for every point, straight from the mesh's storage.
    VELTRIX_ASSERT(mesh.get_dimension() == 3);
    const uint32_t num_facets = mesh.get_num_facets(), num_corners = mesh.get_num_corners();
    QRInputMesh input;
    input.face_offsets = std::make_unique<int[]>(num_facets + 1);
    input.face_vertices = std::make_unique<int[]>(num_corners);
    QRLib_Mesh& record = input.record;
    record.m_points = mesh.get_vertex_to_position().get_all().data();
    record.m_numPoints = int(mesh.get_num_vertices());
    record.m_numFaceBlocs = int(num_facets + 1);
    record.m_numColorChannels = 3;
    // Offsets are running sums with one entry more than there are facets: a triangle followed by a
    // quad gives 0, 3, 7. Facet f spans offsets[f] to offsets[f + 1], so facets of mixed sizes
    // need no separate size array.
    input.face_offsets[0] = 0;
    for (uint32_t f = 0; f < num_facets; ++f) {
        const auto vertices = mesh.get_facet_vertices(f);
        std::copy(vertices.begin(), vertices.end(), input.face_vertices.get() + input.face_offsets[f]);
        input.face_offsets[f + 1] = input.face_offsets[f] + int(vertices.size());
    }
    record.m_faceBlocs = input.face_offsets.get();
    record.m_faceVertices = input.face_vertices.get();
    record.m_numFaceVertices = int(num_corners);
    if (!options.color_attribute_name.empty()) set_color_attribute(input, mesh, options.color_attribute_name);
    if (!options.normal_attribute_name.empty()) set_normal_attribute(input, mesh, options.normal_attribute_name);
    return input;
}

// Copies the kit's result into a mesh that owns its data, after which the job may go. Colours are
// attached under the given name only when the result has some and the name is not empty.
template <typename Scalar, typename Index>
SurfaceMesh<Scalar, Index> make_mesh_from(const QRLib_Mesh& qr_mesh, std::string_view color_attribute) {
    VELTRIX_ASSERT(qr_mesh.m_faceBlocs != nullptr);
    SurfaceMesh<Scalar, Index> mesh(3);
    const Index num_points = Index(qr_mesh.m_numPoints);
    mesh.add_vertices(num_points, [&](Index v, std::span<Scalar> p) {
        for (size_t k = 0; k < 3; ++k)
            p[k] = Scalar(qr_mesh.m_points[3 * size_t(v) + k]);
    });
    const int* offsets = qr_mesh.m_faceBlocs;
    // The kit's count is that of the offsets, one more than the facets, hence the 1 taken off. A
    // facet's size is the difference of its two offsets.
    mesh.add_hybrid(
        Index(qr_mesh.m_numFaceBlocs - 1), [&](Index f) { return Index(offsets[f + 1] - offsets[f]); },
        [&](Index f, std::span<Index> corners) {
            for (size_t k = 0; k < corners.size(); ++k)
                corners[k] = Index(qr_mesh.m_faceVertices[offsets[f] + k]);
        });
    if (qr_mesh.m_colors && !color_attribute.empty()) {
        const size_t count = size_t(qr_mesh.m_numColorChannels) * size_t(num_points);
        std::vector<float> colors(count);
        for (size_t i = 0; i < count; ++i)
            colors[i] = float(qr_mesh.m_colors[i]) / kByteScale;
        mesh.template create_attribute<float>(color_attribute, AttributeElement::Vertex, AttributeUsage::Color,
                                              size_t(qr_mesh.m_numColorChannels), colors);
    }
    return mesh;
}

template SurfaceMesh<float, uint32_t> make_mesh_from<float, uint32_t>(const QRLib_Mesh&, std::string_view);

// Derives the facet budget for the decimation that precedes remeshing: the fewest quads per facet
// that the options allow, turned round. A target of 5000 at 0.25 quads per facet gives 20000
// facets. The upper clamp keeps the float within the range of uint64_t.
std::pair<decimation::DecimationOptions, decimation::QuadricCollapseOptions> make_decimation_options(
    const Options& options) {
    decimation::DecimationOptions decimation;
    decimation::QuadricCollapseOptions collapse;
    // A target of 0 or below is refused by the engines, and a negative one would wrap: at least one facet.
    const float facets = float(options.target_quad_count) / std::max(options.min_quads_per_facet, kSmallestRatio);
    decimation.max_num_facets = uint64_t(std::clamp(facets, 1.0f, 1e18f));
    decimation.algorithm = decimation::DecimationAlgorithm::Parallel;
    decimation.skip_manifold_check = true;
    decimation.sequential_ratio = 1.0;
    collapse.backward_compatible_ordering = false;
    if (!options.color_attribute_name.empty())
        collapse.vertex_attribute_weights = {{std::string(options.color_attribute_name), kColorCollapseWeight}};
    return {decimation, collapse};
}

Mesh quadrangulate_mesh(Mesh mesh, Options options, bool job_mode, std::function<void(float)> progress,
                        const std::atomic<bool>* cancel) {
    const uint32_t num_facets = mesh.get_num_facets();
    // With 100000 facets and 0.25 quads per facet the lowest target is 25000. A target of 5000
    // then either decimates the mesh to 20000 facets or, when downsampling is not allowed, is
    // itself raised to 25000. An edge length target skips both.
    const int32_t lowest = int32_t(float(num_facets) * options.min_quads_per_facet);
    if (options.target_edge_length <= 0 && options.target_quad_count < lowest) {
        if (options.allow_downsampling) {
            logger().warn(
                "[QRLib] target number of quads {} is too low. Downsampling mesh from {} -> {} facets to "
                "improve performances.",
                options.target_quad_count, num_facets, float(options.target_quad_count) / options.min_quads_per_facet);
            auto [decimation, collapse] = make_decimation_options(options);
            decimation::ProgressCallback decimation_progress;
            // Captures `progress` by reference, so `progress` must remain the caller's function
            // until the decimation returns. That is why it is wrapped for the second half only
            // afterwards.
            if (progress) decimation_progress = [&](const std::string&, float p) { progress(0.5f * p); };
            mesh = decimation::decimate_mesh(std::move(mesh), decimation, collapse, decimation_progress, cancel);
            if (progress) progress = [whole = std::move(progress)](float p) { whole(0.5f * p + 0.5f); };
        } else {
            logger().warn("[QRLib] target number of quads {} is too low. Increasing to {}", options.target_quad_count,
                          lowest);
            options.target_quad_count = lowest;
        }
    }
    Mesh result(3);
    // Catches a cancel raised during decimation, before the mesh it returned is given to the
    // remesher.
    if (is_set(cancel)) return result;
    // From here on `mesh` must not change or move: the record points into its storage for the
    // whole run.
    const QRInputMesh input = make_qr_input_mesh(mesh, options);
    const QRJob job(input.record, options, job_mode, progress, cancel);
    switch (job.status()) {
        case QRJobStatus::Success:
            result = make_mesh_from<float, uint32_t>(*job.result(), options.color_attribute_name);
            break;
        case QRJobStatus::Cancelled: logger().warn("[QRLib] job has been cancelled"); break;
        case QRJobStatus::Failed: throw Error("[QRLib] runtime error : " + job.error_message());
        // A run that ends without a verdict has failed: an empty mesh is no result.
        case QRJobStatus::Pending: throw Error("[QRLib] runtime error : the remesher ended without a result");
    }
    return result;
}

} // namespace veltrix::quadrangulation
