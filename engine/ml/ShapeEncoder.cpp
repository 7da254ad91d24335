/*
 * Turns point clouds into feature vectors. A cloud is normalised, brought to a fixed point count,
 * copied once per orientation into a row of a matrix, and the whole matrix goes through the model
 * in one prediction. The free functions do the geometry without shared state; the encoder adds the
 * lazily loaded model and the mutex that guards it. Normalising has to come first, since it
 * rejects the empty clouds that resampling cannot handle.
 */
#include "engine/ml/ShapeEncoder.h"

#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/ml/MLEngine.h"
#include "libs/ml/core/DataType.h"
#include "libs/ml/models/QuorraModelSpec.h"
#include "libs/ml/models/wrappers/Zazir2IzudoModel.h"
#include "libs/ml/support/MLCondition.h"

namespace zq::shape_search {

using morvane::Logger;
using morvane::LogLevel;
using morvane::Pose;

namespace {

/// The seed of the resampling shuffle: the same cloud always keeps the same points.
constexpr uint32_t kShuffleSeed = 42;

/// A uniform draw from [0, last], rejecting the top of the generator's range that would favour small values.
uint32_t drawUpTo(std::mt19937& generator, uint32_t last) {
    // Widened to 64 bits because last + 1 would wrap to 0 for the largest 32-bit value.
    const uint64_t n = uint64_t{last} + 1;
    constexpr uint64_t kLargest = 0xffff'ffffu;
    for (;;) {
        const uint64_t x = generator();
        // The first test accepts draws from complete groups of n, the second accepts everything
        // when n divides 2^32. For n = 3 the quotient limit is 1431655765, so only x = 4294967295
        // is drawn again; for n = 4 nothing is.
        if (x / n < kLargest / n || kLargest % n == n - 1) return static_cast<uint32_t>(x % n);
    }
}

} // namespace

// For the corners (0, 0, 0) and (2, 2, 1) the diagonal is 3, the scale 1/3 and the centre (1, 1,
// 0.5). The second corner becomes (1/3, 1/3, 1/6), and the returned position is (-1/3, -1/3,
// -1/6).
Pose normalizePointCloud(PointMatrix& points) {
    ML_CONDITION(points.rows() >= 1 && points.cols() == 3, "Input must be a Nx3 matrix representing 3D points.");
    const Eigen::RowVector3f lowest = points.colwise().minCoeff();
    const Eigen::RowVector3f highest = points.colwise().maxCoeff();
    const float diagonal = (highest - lowest).norm();
    // Written as a negation so that a NaN diagonal, which fails every comparison, is refused along
    // with zero.
    if (!(diagonal > 0) || !std::isfinite(diagonal))
        throw std::invalid_argument("The points of the cloud coincide or are not finite: it has no size to match");
    const float scale = 1 / diagonal;
    const Eigen::RowVector3f centre = (lowest + highest) / 2;
    points = (points * scale).rowwise() - centre * scale;
    return {morvane::Quat(), morvane::Vec3(-scale * centre.x(), -scale * centre.y(), -scale * centre.z()), scale};
}

void resamplePointCloud(PointMatrix& points) {
    const Eigen::Index count = points.rows();
    if (count == kEncodedPoints) return;
    if (count > kEncodedPoints) {
        std::vector<uint32_t> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0u);
        // Created anew in each call, so the result depends on the row count alone and not on
        // earlier calls. The standard fixes this generator's sequence but not how std::shuffle
        // uses it, so the written-out loop gives the same order with every standard library.
        std::mt19937 generator(kShuffleSeed);
        for (uint32_t t = 1; t < order.size(); ++t) {
            const uint32_t r = drawUpTo(generator, t);
            if (r != t) std::swap(order[t], order[r]);
        }
        // Swaps only permute the rows, so the leading ones stay distinct input points. Each swap
        // acts on rows that earlier swaps may have moved, so row i need not end up as input row
        // order[i]; changing this step changes which points are kept.
        for (uint32_t i = 0; i < kEncodedPoints; ++i)
            if (order[i] != i) points.row(i).swap(points.row(order[i]));
        // Keeps the leading rows, where a plain resize would not preserve the contents.
        points.conservativeResize(kEncodedPoints, Eigen::NoChange);
        return;
    }
    // The copy is needed because the resize below discards the rows that are then repeated.
    const PointMatrix source = points;
    points.resize(kEncodedPoints, Eigen::NoChange);
    // With 5 points, row 5 repeats row 0 and row 2047 repeats row 2. The count must not be zero
    // here, as the remainder would divide by it.
    for (Eigen::Index row = 0; row < kEncodedPoints; ++row)
        points.row(row) = source.row(row % count);
}

// The orientations act on points that are already normalised, and the turned copies are not
// centred or scaled again.
StackedClouds stackPointCloud(const PointMatrix& points, std::span<const Pose> orientations) {
    StackedClouds stacked(static_cast<Eigen::Index>(orientations.size()), points.rows() * 3);
    for (size_t o = 0; o < orientations.size(); ++o) {
        const morvane::Mat4 matrix = orientations[o].toMatrix();
        for (Eigen::Index i = 0; i < points.rows(); ++i) {
            const morvane::Vec3 turned =
                morvane::transformPoint(matrix, morvane::Vec3(points(i, 0), points(i, 1), points(i, 2)));
            for (int axis = 0; axis < 3; ++axis)
                stacked(static_cast<Eigen::Index>(o), 3 * i + axis) = turned[axis];
        }
    }
    return stacked;
}

std::shared_ptr<Encoder> Encoder::instance() {
    // Building the object only stores a view of the carried bytes. Loading is a separate step on
    // each call, which returns early once the model is held.
    static const auto encoder = std::make_shared<Encoder>(carriedShapeEncoderModel());
    encoder->loadModel();
    return encoder;
}

Encoder::~Encoder() = default;

void Encoder::loadModel() {
    // The accessor runs on the main thread and on the async pool: one of them loads, the other waits for it.
    const std::lock_guard lock(m_mutex);
    if (m_model) return;
    // Puts the engine's log sinks in place before the model library is used. After the engine's
    // shutdown this throws, and no folder has been made yet that would need removing.
    morvane::_mlEngineInitContext();
    const auto folder = morvane::Path::createTempDirectory("shape_encoder");
    const auto removeFolder = [&] {
        if (folder) folder->deleteDirectory();
    };
    try {
        auto metadata = ml_engine::Zazir2IzudoModel::make_metadata(
            reinterpret_cast<const uint8_t*>(m_modelBytes.data()), m_modelBytes.size(), OrvelQuorra::DataType::Float16);
        Logger::log(LogLevel::Info, "[ShapeSearch] Load encoder model from {}", folder ? folder->toString() : "");
        const ml_engine::QuorraModelSpec spec(std::move(metadata),
                                              {OrvelQuorra::DeviceType::GPU, OrvelQuorra::DeviceType::CPU}, {});
        // Assigned last, so a throw from any step above leaves the pointer empty and the next call
        // loads again.
        m_model = std::make_shared<ml_engine::Zazir2IzudoModel>(spec);
    } catch (...) {
        removeFolder();
        throw;
    }
    removeFolder();
}

QueryEncoding Encoder::encode(std::span<const float> points, std::span<const Pose> orientations) {
    QueryEncoding result;
    // The integer division drops an incomplete triple: 7 floats make 2 points.
    PointMatrix cloud(static_cast<Eigen::Index>(points.size() / 3), 3);
    for (Eigen::Index i = 0; i < cloud.rows(); ++i)
        for (int axis = 0; axis < 3; ++axis)
            cloud(i, axis) = points[3 * static_cast<size_t>(i) + axis];

    Logger::log(LogLevel::Debug, "[ShapeSearch] Normalizing point cloud...");
    // Measured on the full cloud, before points are dropped, so the returned transform does not
    // depend on which points resampling keeps.
    result.normalisation = normalizePointCloud(cloud);
    Logger::log(LogLevel::Debug, "[ShapeSearch] Resample point cloud...");
    resamplePointCloud(cloud);
    Logger::log(LogLevel::Debug, "[ShapeSearch] Stacking point cloud...");
    const StackedClouds stacked = stackPointCloud(cloud, orientations);
    Logger::log(LogLevel::Debug, "[ShapeSearch] Encode stacked point cloud...");

    result.features = predict(stacked);
    return result;
}

// One cloud that cannot be normalised throws out of the loop, and the whole batch yields no
// result.
std::vector<QueryEncoding> Encoder::encodeEach(std::span<const std::vector<float>> clouds) {
    std::vector<QueryEncoding> results(clouds.size());
    StackedClouds stacked(Eigen::Index(clouds.size()), 3 * kEncodedPoints);
    const Pose identity[] = {Pose::identity()};
    for (size_t c = 0; c < clouds.size(); ++c) {
        PointMatrix cloud(static_cast<Eigen::Index>(clouds[c].size() / 3), 3);
        for (Eigen::Index i = 0; i < cloud.rows(); ++i)
            for (int axis = 0; axis < 3; ++axis)
                cloud(i, axis) = clouds[c][3 * static_cast<size_t>(i) + axis];
        results[c].normalisation = normalizePointCloud(cloud);
        resamplePointCloud(cloud);
        stacked.row(Eigen::Index(c)) = stackPointCloud(cloud, identity).row(0);
    }
    const std::vector<float> features = predict(stacked);
    // The floor of 1 avoids a division by zero for an empty list. With 3 clouds and 3072 floats
    // the length is 1024, and the last cloud takes floats 2048 to 3071.
    const size_t length = features.size() / std::max<size_t>(clouds.size(), 1);
    for (size_t c = 0; c < clouds.size(); ++c)
        results[c].features.assign(features.begin() + std::ptrdiff_t(c * length),
                                   features.begin() + std::ptrdiff_t((c + 1) * length));
    return results;
}

std::vector<float> Encoder::predict(const StackedClouds& stacked) {
    // Must come before the lock below: loadModel takes the same mutex, which is not recursive.
    loadModel();
    const std::lock_guard lock(m_mutex);
    const uint64_t length = m_model->get_output_vector_length();
    std::vector<float> features(size_t(stacked.rows()) * length);
    // Row-major storage puts the clouds one after another in memory, as the flat span needs. The
    // point count passed is the constant, so each row must hold exactly that many points; both
    // callers resample first.
    m_model->predict(std::span<const float>(stacked.data(), static_cast<size_t>(stacked.size())), kEncodedPoints,
                     features, true, uint64_t(stacked.rows()));
    return features;
}

} // namespace zq::shape_search
