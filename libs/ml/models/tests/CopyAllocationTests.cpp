#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/tests/ChannelMaps.h"

// Every allocation of the test program passes here; those made while counting are counted.

namespace {

std::atomic<bool> counting = false;
std::atomic<int> allocations = 0;

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) ++allocations;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using namespace ml_engine;
using ml_engine::testing::channels;
using nerisupport::MLPixelTile;
using OrvelQuorra::DataType;
using OrvelQuorra::TensorShape;

/// The allocations that `run` makes.
template <typename Run>
int allocationsOf(Run run) {
    allocations = 0;
    counting = true;
    run();
    counting = false;
    return allocations;
}

struct Copies {
    int size;
    std::vector<float> image = std::vector<float>(std::size_t(size) * size * 3, 0.5f);
    MLTensorWritable tensor =
        create_fixed_shape_2d_tensor({"t", TensorShape(1, 3, size, size), false, DataType::Float16});
    SourceTargetTileMapping whole{MLPixelTile(size, size), MLPixelTile(size, size)};
    ChunkyToPlanarMap map = channels({{0, 0}, {1, 1}, {2, 2}});

    int intoPlanes() const {
        const ImageAccessor source{std::size_t(size), std::size_t(size), 3, 32, image, {}, {}};
        const std::span<half_float> planes = tensor_data_span<half_float>(tensor.tensor());
        return allocationsOf([&] { copy_chunky_span_to_planar_tensor(planes, 3, map, source, whole, false); });
    }
    int backIntoPixels() {
        const MLTensorReadable planes(tensor);
        return allocationsOf(
            [&] { copy_planar_quorra_tensor_to_chunky_span(std::span(image), 3, planes, map, whole); });
    }
};

TEST(CopyAllocations, NoRowOfACopyAllocatesWhateverTheTile) {
    // What a call allocates is its checks' texts, the set that proves its targets unique and, back into pixels, the
    // reversed channel map: the same for a tile of 8 rows as of 1024. The rows run on one thread here, so that the
    // count is not that of the thread pool taking on more workers; every thread runs the same row code.
    Copies small{.size = 8}, large{.size = 1024};
    tbb::task_arena(1).execute([&] {
        EXPECT_EQ(large.intoPlanes(), small.intoPlanes());
        EXPECT_EQ(large.backIntoPixels(), small.backIntoPixels());
        EXPECT_GT(small.backIntoPixels(), small.intoPlanes());
        RecordProperty("into_planes", small.intoPlanes());
        RecordProperty("back_into_pixels", small.backIntoPixels());
    });
}

} // namespace
