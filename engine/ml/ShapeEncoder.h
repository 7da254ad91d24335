#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "engine/math/Pose.h"

namespace ml_engine {
class Zazir2IzudoModel;
}

namespace zq::shape_search {

/// Points as rows of x, y, z.
using PointMatrix = Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor>;
/// One cloud per row: x0, y0, z0, x1, ... of `kEncodedPoints` points.
using StackedClouds = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// Every cloud is brought to this many points before it is encoded.
inline constexpr int kEncodedPoints = 2048;
/// The length of one encoding.
inline constexpr int kEncodingLength = 1024;

/// The encodings of one point cloud, one row of `kEncodingLength` floats per orientation, and the cloud's
/// normalisation.
struct QueryEncoding {
    std::vector<float> features;
    /// From the cloud's space into the normalised one, in which its box is centred with a diagonal of 1.
    morvane::Pose normalisation;
};

/// Moves and scales the points so that their box is centred on the origin with a diagonal of 1, and returns that
/// transform. Throws `nerisupport::PreconditionViolated` for no points, and `std::invalid_argument` when every point
/// is the same one, whose box has no diagonal to scale by.
morvane::Pose normalizePointCloud(PointMatrix& points);
/// Exactly `kEncodedPoints` rows: a cloud that has more keeps a subset shuffled with a fixed seed, so that the same
/// cloud always gives the same points; one that has fewer repeats its rows in order.
void resamplePointCloud(PointMatrix& points);
/// One row per orientation of the resampled points turned by it.
StackedClouds stackPointCloud(const PointMatrix& points, std::span<const morvane::Pose> orientations);

/// The shape encoder: the point-cloud model carried in the program, loaded on the first use. Any thread; one
/// prediction runs at a time.
class Encoder {
public:
    /// The process's encoder, whose model is loaded by this call when it is not yet. Loading errors of the model
    /// library propagate, and the next call tries again.
    static std::shared_ptr<Encoder> instance();

    /// An encoder of the ONNX model in `model`, float16, for tests that bring their own weights.
    explicit Encoder(std::string_view model) : m_modelBytes(model) {}
    ~Encoder();

    /// Does nothing once the model is held.
    void loadModel();

    /// Normalises the cloud of x, y, z `points` (trailing floats that form no triple are ignored), resamples it and
    /// encodes one turned copy per orientation, rows in their order. Throws as `normalizePointCloud` does, and the
    /// model library's exceptions.
    QueryEncoding encode(std::span<const float> points, std::span<const morvane::Pose> orientations);

    /// `encode` of each cloud under the identity alone, all in one prediction: what a catalogue stores of its
    /// assets.
    std::vector<QueryEncoding> encodeEach(std::span<const std::vector<float>> clouds);

private:
    /// Runs the model over `stacked`, one cloud of `kEncodedPoints` a row, into rows of `kEncodingLength`.
    std::vector<float> predict(const StackedClouds& stacked);

    std::string_view m_modelBytes;
    std::mutex m_mutex;
    std::shared_ptr<ml_engine::Zazir2IzudoModel> m_model;
};

/// The ONNX model that the program carries.
std::string_view carriedShapeEncoderModel();

} // namespace zq::shape_search
