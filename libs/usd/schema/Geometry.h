#pragma once

#include <span>
#include <vector>

#include "libs/usd/Result.h"
#include "libs/usd/schema/MatrixMath.h"
#include "libs/usd/stage/Prim.h"
#include "libs/usd/stage/Stage.h"

namespace usd {

/// A prim with points: meshes, point clouds and curves.
class PointBased {
public:
    explicit PointBased(Prim prim) : m_prim(std::move(prim)) {}
    const Prim& prim() const { return m_prim; }

    Attribute points() const { return m_prim.attribute("points"); }
    Attribute normals() const { return m_prim.attribute("normals"); }
    Attribute extent() const { return m_prim.attribute("extent"); }
    /// The normals' interpolation; "vertex" when not authored.
    Result<Token> normalsInterpolation() const;
    Status setNormalsInterpolation(Token interpolation) const;

    /// point3f[] points, normal3f[] normals and float3[] extent, made when missing.
    Result<Attribute> createPoints() const;
    Result<Attribute> createNormals() const;
    Result<Attribute> createExtent() const;

protected:
    Prim m_prim;
};

class Mesh : public PointBased {
public:
    using PointBased::PointBased;

    /// Defines a Mesh prim at the path.
    static Mesh define(Stage& stage, const ScenePath& path);

    Attribute faceVertexCounts() const { return m_prim.attribute("faceVertexCounts"); }
    Attribute faceVertexIndices() const { return m_prim.attribute("faceVertexIndices"); }
    Attribute doubleSidedAttribute() const { return m_prim.attribute("doubleSided"); }
    /// False when not authored.
    Result<bool> doubleSided() const;

    Result<Attribute> createFaceVertexCounts() const;
    Result<Attribute> createFaceVertexIndices() const;
    Result<Attribute> createDoubleSided() const;
};

/// The box of the points, as the extent attribute holds it: the minimum, then the maximum. Empty for no points.
std::vector<Vec3f> computeExtent(std::span<const Vec3f> points);

/// Visibility and purpose, which descendants inherit.
Result<bool> isVisible(const Prim& prim);
/// The prim's own purpose when authored, else its parent's; "default" at the root.
Result<Token> computedPurpose(const Prim& prim);

/// A box in some space and the matrix that places it in world space.
struct BoundingBox {
    Range3d range;
    Matrix4d matrix = Matrix4d::identity();

    /// The range after the matrix, as a box aligned to the world's axes.
    Range3d alignedRange() const { return transformRange(range, matrix); }
};

/// The bound of the visible boundables of default purpose at or below `prim`, instances included: their extents (or
/// the box of their points, when no extent is authored) in the prim's own space, with the prim's transform to world
/// space as the matrix.
Result<BoundingBox> computeWorldBound(const Prim& prim);

/// The stage's up axis: "Y" unless authored.
Token stageUpAxis(const Stage& stage);
void setStageUpAxis(Stage& stage, Token axis);
/// Metres per unit of the stage's coordinates: 0.01 unless authored.
double stageMetersPerUnit(const Stage& stage);
void setStageMetersPerUnit(Stage& stage, double metres);

} // namespace usd
