/*
 * Derives from each grab's start and end pose the matrices, elastic forces and screw that describe
 * its motion, and registers the tool's settings for archives. The frame is applied to both poses
 * first, so each result lies in the space the frame leads to. The matrices and the forces share
 * relativeMotion, which splits a motion into turn and growth; the screw is found separately, since
 * it leaves scale out. An index passed in must name an existing element of Deformers.
 */
#include "sculpt/ops/warp/MoveToolState.h"

#include <cmath>
#include <numbers>

#include "engine/reflect/RTTIBuilder.h"
#include "engine/reflect/ValueCodec.h"

namespace morvane {

template <>
struct ValueCodec<CoMoveToolStateDeformer> {
    // Accepts exactly two poses, start then end: a sequence that ends early or goes on after the
    // second fails the read.
    static bool read(YAMLArchiveReader& reader, CoMoveToolStateDeformer& deformer) {
        return reader.beginSequence() && !reader.sequenceDone() && reader.read(deformer.startPose) &&
               !reader.sequenceDone() && reader.read(deformer.endPose) && reader.sequenceDone();
    }
    // Nothing marks which pose is which, so the order here must match that of the binary writer.
    static bool read(BinaryArchiveReader& reader, CoMoveToolStateDeformer& deformer) {
        return reader.read(deformer.startPose) && reader.read(deformer.endPose);
    }
    static void write(YAMLArchiveWriter& writer, const CoMoveToolStateDeformer& deformer) {
        writer.beginSequence(YAMLArchiveWriter::Style::Flow);
        writer.write(deformer.startPose);
        writer.write(deformer.endPose);
        writer.endSequence();
    }
    static void write(BinaryArchiveWriter& writer, const CoMoveToolStateDeformer& deformer) {
        writer.write(deformer.startPose);
        writer.write(deformer.endPose);
    }
};

namespace {

/// The smallest scale whose logarithm is taken.
constexpr float kLeastScale = 1e-9f;

struct RelativeMotion {
    Pose start;
    Pose end;
    Pose relative;
    /// The axis times the angle of the relative turn.
    Vec3 rotationVector;
    float logScale;
};

// The relative pose takes start to end, and its scale is the ratio of theirs: growing from 2 to 4
// gives 2 and a logScale of about 0.693.
RelativeMotion relativeMotion(const Pose& frame, const CoMoveToolStateDeformer& deformer) {
    RelativeMotion motion;
    motion.start = frame * deformer.startPose;
    motion.end = frame * deformer.endPose;
    motion.relative = motion.end * motion.start.inverse();
    const Quat& turn = motion.relative.rotation;
    const Vec3 axis = turn.xyz();
    // The vector part's length and w are the sine and cosine of half the angle. atan2 stays
    // precise for small turns, where an arc cosine of w would not.
    const float angle = 2 * std::atan2(length(axis), turn.w);
    motion.rotationVector = angle != 0 ? axis / length(axis) * angle : Vec3();
    // Zero or a negative scale has no finite logarithm, so the floor holds the result at about
    // -20.7.
    motion.logScale = std::log(std::max(motion.relative.scale, kLeastScale));
    return motion;
}

/// The matrix that takes v to ω × v.
Mat3 crossMatrix(Vec3 w) {
    return Mat3{Vec3(0, w.z, -w.y), Vec3(-w.z, 0, w.x), Vec3(w.y, -w.x, 0)};
}

Mat3 scaled(const Mat3& m, float factor) {
    return Mat3{m[0] * factor, m[1] * factor, m[2] * factor};
}

Mat3 plus(const Mat3& a, const Mat3& b) {
    return Mat3{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

} // namespace

MORVANE_REFLECT(MoveToolState, "MoveToolState") {
    type.value("Deformers", &MoveToolState::Deformers);
    type.value("ToolInnerOuterRadius", &MoveToolState::ToolInnerOuterRadius);
    type.value("ToolNumPoses", &MoveToolState::ToolNumPoses);
    type.value("ToolStrength", &MoveToolState::ToolStrength);
    type.value("ToolFalloff", &MoveToolState::ToolFalloff);
    type.value("ToolApplying", &MoveToolState::ToolApplying);
    type.value("ToolActiveLayerOnly", &MoveToolState::ToolActiveLayerOnly);
    type.value("ToolMoveTool", &MoveToolState::ToolMoveTool);
    type.value("ToolPinchTool", &MoveToolState::ToolPinchTool);
    type.value("ToolPinchToolMode", &MoveToolState::ToolPinchToolMode);
    type.value("ToolUseKelvinlets", &MoveToolState::ToolUseKelvinlets);
    type.value("ToolKelvinletStiffness", &MoveToolState::ToolKelvinletStiffness);
    type.value("ToolKelvinletCompressibility", &MoveToolState::ToolKelvinletCompressibility);
    type.value("ToolIntegratorMaxError", &MoveToolState::ToolIntegratorMaxError);
    type.value("ToolShape", &MoveToolState::ToolShape);
}

// A negative count empties the list. Grabs that remain keep their poses, and ToolNumPoses follows
// the list's real size.
void MoveToolState::setNumDeformers(int count) {
    Deformers.resize(size_t(std::max(count, 0)), {Pose(), Pose()});
    ToolNumPoses = int32_t(Deformers.size());
}

// The translation is that of the grab's centre, not the position of the relative pose, which also
// holds the effect of turning about the origin. A quarter turn about z in place at (1, 0, 0) has
// translation 0, though its relative position is (1, -1, 0).
warp::DeformerMotion MoveToolState::deformerMotion(const Pose& frame, int index) const {
    const RelativeMotion motion = relativeMotion(frame, Deformers[size_t(index)]);
    const Pose& relative = motion.relative;
    return {.startMatrix = motion.start.toMatrix(),
            .startPosition = motion.start.position,
            .translation = motion.end.position - motion.start.position,
            .rotation = quatToMatrix3(relative),
            .scale = Vec3(std::max(relative.scale, kLeastScale)),
            .logMatrix = plus(scaled(Mat3(), motion.logScale), crossMatrix(motion.rotationVector))};
}

warp::DeformerTwist MoveToolState::deformerTwist(const Pose& frame, int index) const {
    const RelativeMotion motion = relativeMotion(frame, Deformers[size_t(index)]);
    warp::DeformerTwist twist{
        .startPosition = motion.start.position, .rotationTerm = scaled(Mat3(), 0), .scaleTerm = scaled(Mat3(), 0)};
    const float inner = std::abs(frame.scale) * ToolInnerOuterRadius.y;
    // Without a positive radius the reciprocals below have no use, so the zero terms set above are
    // returned; written this way, the test catches NaN too.
    if (!(inner > 0)) return twist;
    const float outer = kKelvinletRadiusRatio * inner;
    // Grows with the cube of the radius: about 4.02 for radius 1, and eight times that for radius
    // 2.
    const float stiffnessGain = 1 / (1 / (inner * inner * inner) - 1 / (outer * outer * outer));
    // The Kelvinlet's gains for a twist (8π/5) and a scaling (16π/5), and the terms of its translation: 3/4π, and the
    // one that compressibility weakens.
    constexpr double kPi = std::numbers::pi;
    constexpr float kTwistGain = float(8 * kPi / 5), kScalingGain = float(16 * kPi / 5);
    constexpr float kInverseFourPi = float(1 / (4 * kPi)), kThreeOverFourPi = float(3 / (4 * kPi));
    const float b = kInverseFourPi / (4 * (1 - ToolKelvinletCompressibility));
    twist.rotationTerm = scaled(crossMatrix(motion.rotationVector), -kTwistGain * stiffnessGain);
    twist.scaleTerm = scaled(Mat3(), -kScalingGain * stiffnessGain * motion.logScale);
    // Falls off with distance rather than its cube, so this gain is linear in the radius. At
    // radius 1 and a ratio of 0.5 it is 11 × 2 / 0.159, about 138.
    twist.translationGain = 1 / (1 / inner - 1 / outer) * 2 / (kThreeOverFourPi - 2 * b);
    return twist;
}

warp::DeformerScrew MoveToolState::deformerRelativeTransform(const Pose& frame, int index) const {
    const CoMoveToolStateDeformer& deformer = Deformers[size_t(index)];
    Pose start = frame * deformer.startPose, end = frame * deformer.endPose;
    // Dropped only after the frame is applied, so the positions keep the frame's scale while the
    // motion between the poses is purely rigid.
    start.scale = end.scale = 1;
    const Screw screw = dualQuatToScrew(end * start.inverse());
    return {.moment = cross(screw.point, screw.axis),
            .axis = screw.axis,
            .angle = screw.angle,
            .displacement = screw.pitch};
}

warp::DeformerRecord MoveToolState::deformerRecord(const Pose& frame, int index) const {
    return {deformerMotion(frame, index), deformerTwist(frame, index), deformerRelativeTransform(frame, index)};
}

} // namespace morvane
