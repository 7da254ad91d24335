// The chart engine behind the C interface: cuts each instance into charts, flattens and checks them, splitting
// those that fail, and packs the charts of each texture set into a tile of its own.

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>

#include "libs/veltrix/unwrapping/internal/Engine.h"

using namespace veltrix::tovafold::internal;

namespace {

// Negative values are failures, 1 is a stop asked for by a callback. unwrap_scene switches on
// these literal numbers, so changing one means changing that switch too.
constexpr int32_t kSucceeded = 0, kStopped = 1, kInvalidResult = -1, kInvalidInput = -2, kInternalError = -3;
// The numbers go out through the progress callback, where on_progress uses them as indices into
// kStageNames; index 0 there stands for the time before the first report.
enum Stage : int32_t { Seaming = 1, Parameterization = 2, Packing = 3, Completed = 4 };
// The number tells the receiver how to read the data pointer. on_event in Unwrap.cpp switches on
// the literals and reads payload fields by byte offset, so numbers and record layouts must change
// on both sides together. ImportFailed, SeamingDone and ParameterizationDone come with a null
// pointer.
enum Event : int32_t {
    DiscardedFaces = 0,
    ImportFailed = 1,
    SeamingStatus = 2,
    SeamingDone = 3,
    ParameterizationReport = 4,
    ParameterizationDone = 5,
    PackingReport = 6,
    InternalError = 7,
};

/// Charts may span a cone of normals of this half-angle in degrees.
constexpr float kChartConeDegrees = 50.0f;
/// Cells along a tile's side when packing.
constexpr int32_t kPackingResolution = 512;

// The initialisers are positional and must follow the field order of the C records. The getters at
// the end of the file hand out the addresses of these objects, which static storage keeps valid
// for the whole program.
const tovafold_unwrap_seaming_parameters kDefaultSeaming{kChartConeDegrees, 1, 1, 20.0f, 10.0f, 0.97f, 7, 1};
const tovafold_unwrap_parameterization_parameters kDefaultParameterization{0, 8, 2.0f, 12};
const tovafold_unwrap_packing_parameters kDefaultPacking{0.001f, 4, 1, kPackingResolution, nullptr, 0};

// Thrown by Run to unwind from any depth once a callback asks to stop. It does not derive from
// std::exception, so the handler for real errors cannot take it for one.
struct Stopped {};

struct Run {
    tovafold_unwrap_event_callback on_event;
    tovafold_unwrap_progress_callback on_progress;
    void* user_data;

    // A nonzero answer stops the run, and a missing callback counts as the answer 0. The payloads
    // are locals or exception text, so a receiver must copy what it wants to keep after the call.
    void event(int32_t number, const void* data) const {
        if (on_event && on_event(number, data, user_data)) throw Stopped{};
    }
    void progress(int32_t stage, float value) const {
        if (on_progress && on_progress(stage, value, user_data)) throw Stopped{};
    }
};

// Runs before any callback, so bad input shows itself through the return value alone. It
// establishes what unwrap relies on: non-null records, usable transforms and vertex indices within
// range.
bool valid_input(int32_t mode, uint64_t num_instances, const tovafold_unwrap_instance* instances,
                 const tovafold_unwrap_parameters* parameters) {
    if (mode < 0 || mode > 2 || !parameters || !parameters->seaming || !parameters->parameterization ||
        !parameters->packing || (num_instances > 0 && !instances))
        return false;
    // Method 0 cuts charts from the geometry and method 2 takes them from the mesh's own UVs,
    // which is why method 2 also demands mesh->uvs below.
    if (parameters->seaming_method != 0 && parameters->seaming_method != 2) return false;
    for (uint64_t i = 0; i < num_instances; ++i) {
        const tovafold_unwrap_instance& instance = instances[i];
        const tovafold_unwrap_mesh* mesh = instance.mesh;
        if (!mesh || !instance.uvs || !instance.transform ||
            !tovafold_unwrap_is_valid_instance_transform(instance.transform))
            return false;
        if ((mesh->num_vertices > 0 && !mesh->positions) || (mesh->num_faces > 0 && !mesh->faces)) return false;
        if (parameters->seaming_method == 2 && !mesh->uvs) return false;
        for (uint32_t f = 0; f < mesh->num_faces; ++f) {
            const tovafold_unwrap_face& face = mesh->faces[f];
            if (face.num_corners > 0 && !face.vertices) return false;
            // Indices must lie below the vertex count: with 8 vertices, 7 passes and 8 is refused.
            // A face without corners passes and may have a null vertex pointer.
            for (uint32_t k = 0; k < face.num_corners; ++k)
                if (face.vertices[k] >= mesh->num_vertices) return false;
        }
    }
    return true;
}

/// Flattens the chart, splitting it while it is no disc or fails its checks; appends the charts that result.
void flatten_or_split(const Surface& surface, std::vector<uint32_t> faces,
                      const tovafold_unwrap_seaming_parameters& seaming,
                      const tovafold_unwrap_parameterization_parameters& parameterization,
                      std::vector<FlatChart>& result, ParameterizationEvent& report) {
    // A chart still to be handled, with the number of splits that led to it.
    struct Pending {
        std::vector<uint32_t> faces;
        int32_t depth;
    };
    // An explicit stack takes the place of recursion. The depth limit makes the loop end even if
    // splitting leaves a chart that keeps failing.
    std::vector<Pending> pending;
    pending.push_back({std::move(faces), 0});
    // Backend 1 uses the same flattening with no relaxation iterations.
    const int32_t iterations = parameterization.backend == 1 ? 0 : parameterization.relaxation_iterations;
    while (!pending.empty()) {
        Pending item = std::move(pending.back());
        pending.pop_back();
        // A single face cannot be divided further. With max_split_depth 2, charts at depth 0 and 1
        // may be split, while pieces at depth 2 are kept however they turn out.
        const bool can_split = item.faces.size() > 1 && item.depth < parameterization.max_split_depth;
        // Reads item.faces, so the faces must be back in item before this is called. Empty halves
        // are dropped rather than queued.
        auto split = [&] {
            auto halves = split_chart(surface, item.faces);
            ++report.num_split;
            for (auto& half : halves)
                if (!half.empty()) pending.push_back({std::move(half), item.depth + 1});
        };
        // The topology test comes first, sparing the flattening of a chart that will be split
        // anyway. A chart that is no disc but may not be split goes on to flattening.
        if (can_split && !is_disc(surface, item.faces)) {
            split();
            continue;
        }
        FlatChart chart;
        chart.faces = std::move(item.faces);
        const bool flattened = flatten_chart(surface, chart, iterations);
        // check_chart runs only on a chart that was flattened; a failed flattening is treated as
        // Flipped so that it can trigger a split below.
        const ChartFault fault =
            flattened ? check_chart(surface, chart, seaming, parameterization.max_area_stretch) : ChartFault::Flipped;
        // With partition_charts off, a chart that was flattened but fails its checks is kept
        // whole, and only a failed flattening still leads to a split.
        if (fault != ChartFault::None && can_split && (seaming.partition_charts || !flattened)) {
            item.faces = std::move(chart.faces);
            split();
            continue;
        }
        // Counts charts that are kept in spite of their fault, not those sent back for splitting.
        // Faults other than flips and overlaps are accepted without being counted.
        if (!flattened || fault == ChartFault::Flipped || fault == ChartFault::Overlapping) ++report.num_failed;
        if (!flattened) {
            // A chart that cannot be flattened keeps its faces apart at a point, which packing then spreads.
            chart.corner_uv.clear();
            // corner_uv needs one entry per corner, in the order of chart.faces, because the final
            // write-out walks both together.
            for (const uint32_t f : chart.faces)
                chart.corner_uv.insert(chart.corner_uv.end(), surface.face_begin[f + 1] - surface.face_begin[f],
                                       Point2{0.0, 0.0});
        }
        ++report.num_charts;
        result.push_back(std::move(chart));
    }
}

// Expects input that passed valid_input. The caller's UV buffers are not touched until all sets
// are packed, so a stop or a packing failure before then leaves them as they were.
int32_t unwrap(int32_t mode, uint64_t num_instances, const tovafold_unwrap_instance* instances,
               const tovafold_unwrap_parameters& parameters, const Run& run) {
    const tovafold_unwrap_seaming_parameters& seaming = *parameters.seaming;
    const tovafold_unwrap_parameterization_parameters& parameterization = *parameters.parameterization;
    const tovafold_unwrap_packing_parameters& packing = *parameters.packing;
    // Texture sets in ascending order, one tile each: tile t is [t mod 10, +1) × [t div 10, +1), as UDIM numbers.
    std::map<int32_t, uint32_t> tile_of_set;
    // emplace ignores a set that is already present, and the map iterates in ascending order: ids
    // 7, 3, 7 give set 3 tile 0 and set 7 tile 1.
    for (uint64_t i = 0; i < num_instances; ++i)
        tile_of_set.emplace(instances[i].mesh->texture_set_id, 0);
    // Sets do not share a tile, so fewer tiles than sets is refused. A negative tile count is
    // treated as 0.
    if (int64_t(tile_of_set.size()) > int64_t(std::max(packing.num_tiles, 0))) return kInvalidInput;
    uint32_t next_tile = 0;
    for (auto& [set, tile] : tile_of_set)
        tile = next_tile++;

    // Indexed by instance, like cut and flat. Packing keeps pointers to these surfaces and to the
    // charts in flat, so neither may be resized once packing starts.
    std::vector<Surface> surfaces(num_instances);
    std::vector<std::vector<std::vector<uint32_t>>> cut(num_instances);
    run.progress(Seaming, 0.0f);
    for (uint64_t i = 0; i < num_instances; ++i) {
        uint32_t num_discarded = 0;
        surfaces[i] = build_surface(*instances[i].mesh, instances[i].transform, num_discarded);
        const DiscardedFacesEvent discarded{i, num_discarded};
        run.event(DiscardedFaces, &discarded);
        cut[i] = chart_faces(parameters.seaming_method == 2 ? connected_charts(surfaces[i])
                                                            : cut_charts(surfaces[i], mode, seaming));
        const SeamingEvent status{i, 0};
        run.event(SeamingStatus, &status);
        run.progress(Seaming, float(i + 1) / float(num_instances));
    }
    run.event(SeamingDone, nullptr);

    // The total is taken before any splitting, and done_charts counts the same original charts, so
    // pieces made by splits cannot push the progress above 1.
    size_t total_charts = 0, done_charts = 0;
    for (const auto& charts : cut)
        total_charts += charts.size();
    std::vector<std::vector<FlatChart>> flat(num_instances);
    run.progress(Parameterization, 0.0f);
    for (uint64_t i = 0; i < num_instances; ++i) {
        ParameterizationEvent report{uint32_t(parameterization.backend == 1 ? 1 : 0), 0, i, 0, 0, 0};
        for (auto& faces : cut[i]) {
            if (parameters.seaming_method == 2) {
                FlatChart chart;
                chart.faces = std::move(faces);
                // The receiver decides whether a failed import ends the run: a nonzero answer
                // unwinds from the event call. Otherwise the chart is counted as failed and still
                // goes on to packing.
                if (!import_chart(surfaces[i], chart)) {
                    run.event(ImportFailed, nullptr);
                    ++report.num_failed;
                }
                ++report.num_charts;
                flat[i].push_back(std::move(chart));
            } else {
                flatten_or_split(surfaces[i], std::move(faces), seaming, parameterization, flat[i], report);
            }
            // Also sets how often a stop can be noticed within one instance. With 40 charts in
            // all, reports come after 16 and 32, with the values 0.4 and 0.8.
            if (++done_charts % 16 == 0) run.progress(Parameterization, float(done_charts) / float(total_charts));
        }
        // Derived from the settings rather than measured: all charts count as relaxed under
        // backend 0, and none do when the charts were imported.
        report.num_relaxed = report.backend == 0 && parameters.seaming_method != 2 ? report.num_charts : 0;
        run.event(ParameterizationReport, &report);
    }
    run.progress(Parameterization, 1.0f);
    run.event(ParameterizationDone, nullptr);

    run.progress(Packing, 0.0f);
    // Tiles beyond one per set go, one at a time, to the set with the most chart area per tile.
    const size_t num_sets = tile_of_set.size();
    // A set's first tile number is also its rank among the sets, so it serves as the index into
    // tiles_of_set and set_area.
    std::vector<std::vector<uint32_t>> tiles_of_set(num_sets);
    std::vector<double> set_area(num_sets, 0.0);
    for (const auto& [set, tile] : tile_of_set) {
        tiles_of_set[tile].push_back(tile);
        for (uint64_t i = 0; i < num_instances; ++i)
            if (instances[i].mesh->texture_set_id == set)
                for (const FlatChart& chart : flat[i])
                    set_area[tile] += chart.surface_area;
    }
    // With areas 9 and 2 and four tiles, the ratios 9 to 2 and then 4.5 to 2 give both extra tiles
    // to the first set, which ends with tiles 0, 2 and 3. A tie goes to the lower index.
    for (uint32_t extra = uint32_t(num_sets); extra < uint32_t(packing.num_tiles); ++extra) {
        size_t best = 0;
        for (size_t k = 1; k < num_sets; ++k)
            if (set_area[k] / double(tiles_of_set[k].size()) > set_area[best] / double(tiles_of_set[best].size()))
                best = k;
        tiles_of_set[best].push_back(extra);
    }
    size_t packed_sets = 0;
    for (const auto& [set, first_tile] : tile_of_set) {
        std::vector<const Surface*> chart_surfaces;
        std::vector<FlatChart*> charts;
        for (uint64_t i = 0; i < num_instances; ++i) {
            if (instances[i].mesh->texture_set_id != set) continue;
            for (FlatChart& chart : flat[i]) {
                chart_surfaces.push_back(&surfaces[i]);
                charts.push_back(&chart);
            }
        }
        // The set's charts, largest first, each to the tile with the least area so far, all at one density.
        const std::vector<uint32_t>& tiles = tiles_of_set[first_tile];
        // Indices are sorted instead of the charts, so that charts and chart_surfaces stay
        // parallel.
        std::vector<size_t> order(charts.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return charts[a]->surface_area > charts[b]->surface_area; });
        std::vector<std::vector<const Surface*>> group_surfaces(tiles.size());
        std::vector<std::vector<FlatChart*>> groups(tiles.size());
        std::vector<double> group_area(tiles.size(), 0.0);
        for (const size_t k : order) {
            // min_element returns the first minimum, so ties go to the earlier tile. Areas 5, 4,
            // 3, 2 over two tiles go to tiles 0, 1, 1, 0 and balance at 7 each.
            const size_t g = size_t(std::min_element(group_area.begin(), group_area.end()) - group_area.begin());
            group_area[g] += charts[k]->surface_area;
            groups[g].push_back(charts[k]);
            group_surfaces[g].push_back(chart_surfaces[k]);
        }
        // The smallest of the scales that fit the groups is used for all of them, which gives the
        // set's tiles one common density.
        double scale = std::numeric_limits<double>::infinity();
        for (size_t g = 0; g < groups.size(); ++g)
            if (!groups[g].empty()) scale = std::min(scale, fit_scale(group_surfaces[g].data(), groups[g], packing));
        bool packed = std::isfinite(scale) && scale > 0.0;
        for (size_t g = 0; g < groups.size() && packed; ++g) {
            // Tile 13, for example, has its origin at (3, 1).
            const Point2 origin{double(tiles[g] % 10), double(tiles[g] / 10)};
            packed = pack_tile(group_surfaces[g].data(), groups[g], origin, packing, scale);
        }
        // Sent before the failure return, so the receiver hears of the failed packing before the
        // status arrives.
        const PackingEvent report{uint32_t(charts.size()), 0, packed ? 0 : 1};
        run.event(PackingReport, &report);
        if (!packed) return kInvalidResult;
        run.progress(Packing, float(++packed_sets) / float(num_sets));
    }

    // Corners that no chart covers, such as those of discarded faces, keep this NaN, which
    // tovafold_unwrap_is_valid_uv rejects.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint64_t i = 0; i < num_instances; ++i) {
        const Surface& surface = surfaces[i];
        float* out = instances[i].uvs;
        std::fill(out, out + 2 * surface.corner_vertex.size(), nan);
        for (const FlatChart& chart : flat[i]) {
            // offset counts corners within the chart, c within the whole surface. If the chart's
            // second triangle owns surface corners 15 to 17, it reads entries 3 to 5 and writes
            // floats 30 to 35.
            uint32_t offset = 0;
            for (const uint32_t f : chart.faces)
                for (uint32_t c = surface.face_begin[f]; c < surface.face_begin[f + 1]; ++c, ++offset) {
                    const Point2& p = chart.corner_uv[offset];
                    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return kInvalidResult;
                    out[2 * c] = float(p[0]);
                    out[2 * c + 1] = float(p[1]);
                }
        }
    }
    // This call can still stop the run: a nonzero answer here yields kStopped although the UVs are
    // already written.
    run.progress(Completed, 1.0f);
    return kSucceeded;
}

} // namespace

extern "C" {

int32_t tovafold_unwrap(int32_t segmentation_mode, uint64_t num_instances, const tovafold_unwrap_instance* instances,
                        const tovafold_unwrap_parameters* parameters, tovafold_unwrap_event_callback on_event,
                        tovafold_unwrap_progress_callback on_progress, void* user_data) {
    // Declared outside the try block so that the error handler can still report through it.
    const Run run{on_event, on_progress, user_data};
    try {
        if (!valid_input(segmentation_mode, num_instances, instances, parameters)) return kInvalidInput;
        return unwrap(segmentation_mode, num_instances, instances, *parameters, run);
    } catch (const Stopped&) {
        return kStopped;
    } catch (const std::exception& error) {
        // A receiver that answers this event with a stop would throw again from inside the
        // handler. Swallowing that keeps the result an internal error rather than a stop.
        try {
            run.event(InternalError, error.what());
        } catch (const Stopped&) {
        }
        return kInternalError;
    }
}

// Expects twelve floats, three per column: three axes and then the translation, of which only
// finiteness is asked. Mirroring transforms pass, since any nonzero determinant will do.
int32_t tovafold_unwrap_is_valid_instance_transform(const float* transform) {
    if (!transform) return 0;
    for (int i = 0; i < 12; ++i)
        if (!std::isfinite(transform[i])) return 0;
    const float* x = transform;
    const float* y = transform + 3;
    const float* z = transform + 6;
    // Computed in double because products of three floats can leave the float range: a uniform
    // scale of 1e-20 gives 1e-60, which would be zero as a float.
    const double determinant = double(x[0]) * (double(y[1]) * z[2] - double(y[2]) * z[1]) -
                               double(y[0]) * (double(x[1]) * z[2] - double(x[2]) * z[1]) +
                               double(z[0]) * (double(x[1]) * y[2] - double(x[2]) * y[1]);
    // An all-zero linear part is accepted despite its zero determinant. TovafoldSceneWrapper
    // passes one for a shared mesh without placements, while other singular matrices are refused.
    bool zero = true;
    for (int i = 0; i < 9; ++i)
        zero = zero && transform[i] == 0.0f;
    return zero || determinant != 0.0 ? 1 : 0;
}

// Null, NaN and infinity all count as no UV, so this recognises both the engine's NaN filler and
// the infinity that write_uvs_as stores.
int32_t tovafold_unwrap_is_valid_uv(const float* uv) {
    return uv && std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

const tovafold_unwrap_seaming_parameters* tovafold_unwrap_get_default_seaming_parameters() {
    return &kDefaultSeaming;
}
const tovafold_unwrap_parameterization_parameters* tovafold_unwrap_get_default_parameterization_parameters() {
    return &kDefaultParameterization;
}
const tovafold_unwrap_packing_parameters* tovafold_unwrap_get_default_packing_parameters() {
    return &kDefaultPacking;
}
}
