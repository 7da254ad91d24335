/*
 * Measures how much heap a loaded shape database holds, relative to the size of its files on disk.
 * A catalogue is written to a temporary folder, a database is loaded from it between two readings
 * of the heap, and the folder is removed. The result is in the counters, not in the time.
 */
#include <malloc.h>

#include <filesystem>
#include <fstream>

#include "bench/shapesearch/Tables.h"
#include "editor/shapesearch/Database.h"

namespace zq::shape_search::bench {
namespace {

constexpr int kTransformColumns = 16;

uint64_t heapInUse() {
    // Adds the blocks in use within malloc's arenas to those it maps directly from the system,
    // which is where large arrays usually go.
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file's size can be read
    // afterwards.
    std::ofstream(path, std::ios::binary) << bytes;
}

/// The six files of a catalogue of `tableRows()`, named and tagged like the generated one; their bytes.
uint64_t writeCatalogue(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // The header below states 1024 columns, so the table has to have rows × 1024 values.
    const RowMatrix& features = tableRows();
    const uint64_t rows = uint64_t(features.rows());
    writeFile(
        folder / "database_features.npy",
        npyBytes(std::span<const float>(features.data(), size_t(features.size())), std::vector<uint64_t>{rows, 1024}));
    std::vector<float> identities;
    for (uint64_t row = 0; row < rows; ++row)
        for (int element = 0; element < kTransformColumns; ++element)
            identities.push_back(element % 5 == 0 ? 1.0f : 0.0f);
    for (const char* name : {"norms.aggregated.npy", "orientation.aggregated.npy"})
        writeFile(folder / name, npyBytes(identities, std::vector<uint64_t>{rows, kTransformColumns}));
    std::string images, meshes, tags;
    for (uint64_t row = 0; row < rows; ++row) {
        const std::string name = "chairs/chair_" + std::to_string(row);
        images += name + ".png\n";
        meshes += name + ".obj\n";
        tags += "chairs,four,square\n";
    }
    writeFile(folder / "images_relative.csv", images);
    writeFile(folder / "meshes_relative.csv", meshes);
    writeFile(folder / "tags.csv", tags);
    // Counts every file in the folder, which therefore must hold nothing but this catalogue.
    uint64_t bytes = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder))
        bytes += file.file_size();
    return bytes;
}

/// The memory that a remote table of 10,000 rows holds once loaded, k-d tree and lists included, against the bytes
/// of its six files.
void database_bytes(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench-shapesearch-tables";
    const uint64_t tableBytes = writeCatalogue(folder);
    uint64_t held = 0;
    for (auto _ : state) {
        const uint64_t before = heapInUse();
        auto database = std::make_unique<DatabaseImpl>();
        database->initializeRemote(morvane::Path(morvane::PathRoot::Invalid, folder.string()));
        // Read while the database is still alive, so the difference is what it keeps, without the
        // buffers already freed during loading.
        held = heapInUse() - before;
        // Without this check, a load that failed would pass for a very small database.
        if (database->remote().rows() != kTableRows) return state.SkipWithError("the tables did not load");
    }
    std::filesystem::remove_all(folder);
    state.counters["bytes"] = double(held);
    state.counters["table_bytes"] = double(tableBytes);
    state.counters["bytes_per_table_byte"] = double(held) / double(tableBytes);
}
BENCHMARK(database_bytes)->Name("database_bytes/formwell")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zq::shape_search::bench
