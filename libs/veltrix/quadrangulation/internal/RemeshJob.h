#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/decimation/DecimationOptions.h"
#include "libs/veltrix/decimation/QuadricCollapseOptions.h"
#include "libs/veltrix/quadrangulation/QuadrangulationOptions.h"
#include "libs/veltrix/quadrangulation/RemesherKit.h"

namespace veltrix::quadrangulation {

/// One input record and the buffers it points into. Positions and normal indices are the mesh's own storage: the
/// mesh outlives the holder.
struct QRInputMesh {
    std::unique_ptr<int[]> face_offsets;
    std::unique_ptr<int[]> face_vertices;
    std::unique_ptr<float[]> normals;
    std::unique_ptr<uint8_t[]> colors;
    QRLib_Mesh record{};
};

enum class QRJobStatus : int32_t { Pending = 0, Success = 1, Cancelled = 2, Failed = 3 };

/// One remeshing job, run to its end by the constructor. It owns the remeshing context, and with it the result
/// record, which the caller converts before destroying the job.
class QRJob {
public:
    QRJob(const QRLib_Mesh& input, const Options& options, bool job_mode, const std::function<void(float)>& progress,
          const std::atomic<bool>* cancel);
    ~QRJob();
    QRJob(const QRJob&) = delete;
    QRJob& operator=(const QRJob&) = delete;

    QRJobStatus status() const { return m_status; }
    const std::string& error_message() const { return m_error_message; }
    /// The kit's result; valid while the job lives, null unless the status is `Success`.
    const QRLib_Mesh* result() const { return m_result; }

    /// The process-wide callbacks; each finds its job through the user pointer.
    static bool on_progress(float progress, const char* message, void* user);
    static void on_output(const QRLib_Mesh* result, void* user);

private:
    void submit(const QRLib_Mesh& input, const Options& options, bool job_mode);

    void* m_handle = nullptr;
    std::string m_error_message;
    const QRLib_Mesh* m_result = nullptr;
    std::function<void(float)> m_progress;
    const std::atomic<bool>* m_cancel = nullptr;
    /// Written by the callbacks while the kit runs, read after it returns.
    QRJobStatus m_status = QRJobStatus::Pending;
};

/// The input record of a dimension-3 mesh, with the colour and normal attributes that the options name when usable.
QRInputMesh make_qr_input_mesh(const SurfaceMesh<float, uint32_t>& mesh, Options options);
/// Hands a float vertex attribute of 3 or 4 channels to the record as bytes, clamped to [0, 1]; logs and returns
/// false when the attribute is unusable.
bool set_color_attribute(QRInputMesh& input, const SurfaceMesh<float, uint32_t>& mesh, std::string_view name);
/// Hands an indexed float attribute of 3 channels to the record; logs and returns false when it is unusable.
bool set_normal_attribute(QRInputMesh& input, const SurfaceMesh<float, uint32_t>& mesh, std::string_view name);
/// A surface mesh of any facet sizes from a result record, with its colours under `color_attribute` when named.
template <typename Scalar, typename Index>
SurfaceMesh<Scalar, Index> make_mesh_from(const QRLib_Mesh& qr_mesh, std::string_view color_attribute);
/// The decimation that brings an input down to `target_quad_count / min_quads_per_facet` facets.
std::pair<decimation::DecimationOptions, decimation::QuadricCollapseOptions> make_decimation_options(
    const Options& options);

/// The order in which a scene's meshes start: most work first, so that the longest jobs do not end last.
std::vector<uint32_t> order_by_work(std::span<const uint64_t> work);

/// The axis name for the settings record, or null.
const char* symmetry_axis_name(SymmetryAxes axes);

} // namespace veltrix::quadrangulation
