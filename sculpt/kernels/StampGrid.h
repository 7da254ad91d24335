#pragma once

#include "engine/core/Result.h"
#include "engine/math/Aabb.h"
#include "engine/math/Morton.h"

#include <memory>
#include <span>
#include <vector>

namespace morvane {

class CompactLevelSet;
class CpuTexture;
struct MeshData;
class SdFormula;
struct SdFunction;

/// A cube of signed distances in cell units. Cell (x, y, z) lies at that integer point and is stored in Morton order.
struct DenseGrid {
    static constexpr int kStampSize = 256;
    /// Marks a cell far outside (or, negated, far inside) whose distance is yet to be solved for.
    static constexpr float kUnsolved = std::numeric_limits<float>::max();

    int size;
    float minValue = kUnsolved;
    float maxValue = kUnsolved;
    std::vector<float> values;

    /// `size` is at most 1024; storage covers the next power of two.
    explicit DenseGrid(int size = kStampSize);
    DenseGrid(DenseGrid&&) = default;
    DenseGrid& operator=(DenseGrid&&) = default;

    static constexpr uint32_t indexOf(Vec3i cell) { return mortonEncode3D(cell.x, cell.y, cell.z); }

    /// The cell is found by truncation and the weight by the floor, so a coordinate between -1 and 0 lies between
    /// cells 0 and 1 as one between 0 and 1 does. At -1 and below, and beyond the last cell, the edge's value
    /// continues.
    float sampleTrilinear(Vec3 point) const;

    /// Fills the grid with the complete signed-distance field of a level set made from a stamp's meshes. Voxel
    /// (i, j, k) lands in cell (i + 64, j + 64, k + 64); distances within two cells of the surface are kept, and every
    /// other cell is solved by fast sweeping with the side the level set gives it. The level set may span at most
    /// `size` - 128 voxels per axis; it is only read. Built with the mesh conversions, in sculpt/convert.
    void createStamp(const CompactLevelSet& levelSet);
};

struct StampDenseGrid {
    DenseGrid grid;
    std::vector<uint32_t> colors; ///< RGBA8, indexed like `grid.values`.

    /// A grid of `size` cells per axis from distances and colours in x-fastest order, x + size * (y + size * z), each
    /// of size³ entries. `minValue` and `maxValue` cover the distances.
    static StampDenseGrid fromLinear(int size, std::span<const float> distances, std::span<const uint32_t> colors);

    /// The cells at or below zero distance, both corners included; empty when there are none.
    Aabb3i insideBounds() const;

    /// Drops the grid and the colours for a 256-cell grid with every distance unsolved, the range empty and every
    /// colour 0. Built with the other stamp builders, in sculpt/stamps.
    void allocate();
    /// Replaces the distances and colours with the level set's: voxel (i, j, k) lands in cell (i + 64, j + 64,
    /// k + 64), and cells away from the surface are solved by fast sweeping. Colours outside the level set's non-empty
    /// regions are 0. The level set spans at most 128 voxels per axis and is released, whatever the outcome. Built with
    /// the other stamp builders, in sculpt/stamps.
    Result importFromMeshes(std::unique_ptr<CompactLevelSet> levelSet);
    /// A model fitted into the stamp's middle, coloured by its vertex colours and by the textures of its material
    /// slots (by slot; a slot without one, or beyond the span, gives none). The model need not be closed; one that
    /// holds no shape to convert fails with "Palette.Tool.Stamps.ToastFailedMeshToStamp". Built with the other stamp
    /// builders, in sculpt/stamps.
    static ResultOf<std::unique_ptr<StampDenseGrid>> fromModel(const MeshData& model,
                                                               std::span<const CpuTexture* const> textures);

    /// Evaluates the function at every cell of a 256-cell stamp, in the function's own frame: its bound's largest
    /// extent spans cells 64 to 191, centred on every axis, and distances are stored in cells. The range widens to
    /// cover them, and every colour becomes opaque yellow. A function whose bound has no finite, positive extent is
    /// refused and leaves the stamp as it was. Built with the other stamp builders, in sculpt/stamps.
    Result rebuildFromSdf(const SdFunction& function);
};

/// A plug-in's formula with the grid that was rasterised from it.
struct ParametricStamp {
    std::shared_ptr<SdFormula> formula;
    std::shared_ptr<const StampDenseGrid> grid; ///< May be null.
    /// Half the largest extent of the formula's bound, which the grid spans; 0 until a grid is installed.
    float halfSize = 1;
    /// Booleans stamp `grid` rather than call the formula at every voxel.
    bool discretized = false;
};

} // namespace morvane
