/*
 * Pins down how shapes, descriptors and the three kinds of tensor behave, mostly at their edges:
 * negative dimensions, products that overflow, empty shapes and refused calls. Shapes come first,
 * since the tensors' byte counts and refusals rest on them; the owning, variable and wrapping
 * tensors follow. Constructors and index operators report failure by throwing, while resizing and
 * allocating return a status, so the tests check both forms. After many refusals a test also reads
 * the shape or buffer again to prove that nothing moved. Each test builds its own objects, so they
 * can run in any order.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/Tensor.h"
#include "libs/ml/core/TensorDescriptor.h"

using namespace OrvelQuorra;

namespace {

const char* const kRangeText = "Index was out-of-range when accessing TensorShape's dimensions";

// Reads `bytes()` bytes from the buffer without a null check, so the tensor must already have its
// memory.
bool allZero(const ITensor& tensor) {
    const uint8_t* bytes = tensor.buffer();
    return std::all_of(bytes, bytes + tensor.bytes(), [](uint8_t b) { return b == 0; });
}

} // namespace

TEST(TensorShape, SizeValidityAndLayouts) {
    const TensorShape empty;
    EXPECT_EQ(empty.dimension(), 0u);
    // A product over no dimensions is 1, so an empty shape counts one element, not zero.
    EXPECT_EQ(empty.size(), 1);
    EXPECT_TRUE(empty.valid());
    EXPECT_EQ(empty.getNCHW(), (std::vector<int64_t>{1, 1, 1, 1}));

    // A negative dimension goes into the product as it stands, 2 * -1 * 3 = -6, and the shape
    // still counts as valid. Code that needs a real element count can't rely on `valid()` alone.
    EXPECT_EQ(TensorShape(2, -1, 3).size(), -6);
    EXPECT_TRUE(TensorShape(2, -1, 3).valid());
    EXPECT_EQ(TensorShape(2, 3).getCHW(), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(TensorShape(1, 3, 224, 224).getHW(), (std::vector<int64_t>{224, 224}));
    EXPECT_EQ(TensorShape(5).getNCHW(), (std::vector<int64_t>{1, 1, 1, 5}));
    // The dimensions are read as NCHW and the channel count moves to the end. With two dimensions,
    // as in the next check, they are height and width, and batch and channels become 1.
    EXPECT_EQ(TensorShape(1, 3, 224, 224).getNHWC(), (std::vector<int64_t>{1, 224, 224, 3}));
    EXPECT_EQ(TensorShape(224, 224).getNHWC(), (std::vector<int64_t>{1, 224, 224, 1}));
    // With six dimensions only the last five are kept: the leading 7 is dropped.
    EXPECT_EQ(TensorShape({7, 1, 2, 3, 4, 5}).getNDCHW(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST(TensorShape, IndexPastRankThrowsRangeException) {
    TensorShape shape(2, 3);
    const TensorShape& constShape = shape;
    shape[1] = 9;
    EXPECT_EQ(constShape[1], 9);
    // The unary plus turns each lambda into a plain function pointer. Without it the two closures
    // have different types and the braced list has no common element type. One entry reaches the
    // mutable operator, the other the const one.
    for (auto access : {+[](TensorShape& s) { (void)s[2]; }, +[](TensorShape& s) { (void)std::as_const(s)[2]; }}) {
        try {
            access(shape);
            ADD_FAILURE() << "no exception";
        } catch (const RangeException& e) {
            EXPECT_STREQ(e.what(), kRangeText);
            EXPECT_EQ(e.getStatusCode(), INCORRECT_RANGE_FAILURE);
        }
    }
    EXPECT_EQ(shape.shapeVector(), (std::vector<int64_t>{2, 9}));
}

TEST(TensorShape, ConstAndWalkingComparisonsDiffer) {
    TensorShape shortShape(2, 3), longShape(2, 3, 4), other(2, 4), empty;
    EXPECT_FALSE(std::as_const(shortShape) == std::as_const(longShape));
    EXPECT_FALSE(shortShape.compare(longShape));
    // On mutable shapes `==` walks the left side's dimensions only, so {2, 3} equals the start of
    // {2, 3, 4}. Swapped, the third step indexes past the shorter shape and throws. An empty left
    // side has nothing to compare and equals anything.
    EXPECT_TRUE(shortShape == longShape);
    EXPECT_THROW((void)(longShape == shortShape), RangeException);
    EXPECT_FALSE(shortShape == other);
    EXPECT_TRUE(shortShape != other);
    EXPECT_TRUE(empty == longShape);
}

TEST(TensorShape, StridesAndElementSizes) {
    // Strides count elements, not bytes, and build up from the right: 1, then 4, then 3 * 4 = 12.
    EXPECT_EQ(ITensor::getStrideFromShape({2, 3, 4}).dims, (std::vector<int64_t>{12, 4, 1}));
    EXPECT_EQ(ITensor::getStrideFromShape(TensorShape(5)).dims, (std::vector<int64_t>{1}));
    EXPECT_EQ(ITensor::getStrideFromShape({2, -1, 3}).dims, (std::vector<int64_t>{-3, 3, 1}));
    EXPECT_EQ(ITensor::getStrideFromShape({}).dimension(), 0u);

    // Indexed by the numeric value of `DataType`, so the entries must stay in the enumeration's
    // order.
    const uint32_t sizes[] = {0, 1, 1, 1, 2, 2, 4, 4, 8, 8, 2, 4, 8, 0};
    for (int type = 0; type <= 13; ++type)
        EXPECT_EQ(SizeOfDataType(static_cast<DataType>(type)), sizes[type]) << type;
}

TEST(TensorShape, CheckedByteSizeRefusesNegativeOverflowingAndHugeShapes) {
    const struct {
        TensorShape shape;
        DataType type;
        std::optional<ByteSizeFault> fault;
        // Compared only when no fault is expected; the 0 in the refused rows is a filler. The
        // limit is inclusive: 2^30 * 4 = 2^32 bytes pass, while (2^30 + 1) * 4 is four bytes too
        // many.
        uint64_t bytes;
    } cases[] = {
        {{2, 3}, DataType::Float, std::nullopt, 24},
        {{}, DataType::Double, std::nullopt, 8},
        {{0, 1LL << 62}, DataType::Float, std::nullopt, 0},
        {{1, -1}, DataType::Float, ByteSizeFault::NegativeDimension, 0},
        {{-7}, DataType::UInt8, ByteSizeFault::NegativeDimension, 0},
        {{1LL << 31, 1LL << 31, 1LL << 31}, DataType::Float, ByteSizeFault::TooLarge, 0},
        {{1LL << 30, 4}, DataType::UInt8, std::nullopt, 1ULL << 32},
        {{(1LL << 30) + 1, 4}, DataType::UInt8, ByteSizeFault::TooLarge, 0},
        {{1LL << 30}, DataType::Float, std::nullopt, 1ULL << 32},
        {{1LL << 30}, DataType::Double, ByteSizeFault::TooLarge, 0},
    };
    for (const auto& c : cases) {
        const CheckedByteSize size = checkedByteSize(c.shape, c.type);
        EXPECT_EQ(size.fault, c.fault) << testing::PrintToString(c.shape.dims);
        if (!c.fault) EXPECT_EQ(size.bytes, c.bytes) << testing::PrintToString(c.shape.dims);
    }
}

TEST(TensorDescriptor, VariableShapeLooksAtTheShapeOnly) {
    EXPECT_TRUE(TensorDescriptor("x", {1, -1}, false, DataType::Float).variableShape());
    EXPECT_FALSE(TensorDescriptor("x", {1, 4}, true, DataType::Float).variableShape());
    const TensorDescriptor empty;
    EXPECT_EQ(empty.tensorType(), DataType::Undefined);
    EXPECT_FALSE(empty.variableShape());
    EXPECT_EQ(empty.shape().dimension(), 0u);
}

TEST(Tensor, ShapedTensorIsZeroFilledAndReshapesOnlyToTheSameSize) {
    Tensor tensor(DataType::Float, {2, 3});
    EXPECT_EQ(tensor.bytes(), 24);
    EXPECT_TRUE(allZero(tensor));
    EXPECT_EQ(tensor.stride().dims, (std::vector<int64_t>{3, 1}));
    EXPECT_FALSE(tensor.onDevice());
    EXPECT_FALSE(tensor.hasVariableShape());
    EXPECT_FALSE(tensor.tensorChanged());

    // Marks the last of the six elements, so that the check after both reshapes shows the contents
    // stayed in place.
    reinterpret_cast<float*>(tensor.buffer())[5] = 2.5f;
    EXPECT_TRUE(tensor.resize({3, 2}).ok());
    EXPECT_TRUE(tensor.resize(TensorShape(6)).ok());
    EXPECT_EQ(reinterpret_cast<const float*>(tensor.buffer())[5], 2.5f);

    // Needs 12 * 4 = 48 bytes against the 24 held. The shape stays {6}, from the last resize that
    // succeeded.
    const QuorraStatus larger = tensor.resize({4, 3});
    EXPECT_EQ(larger.getCode(), INVALID_TENSOR_SHAPE_ERROR);
    EXPECT_EQ(larger.getDescription(),
              "Cannot resize a tensor because the new shape has different memory requirements than the old shape.");
    EXPECT_EQ(tensor.shape().dims, (std::vector<int64_t>{6}));

    const QuorraStatus variable = tensor.allocateShape({2, 3});
    EXPECT_EQ(variable.getCode(), INVALID_OPERATION_FAILURE);
    EXPECT_EQ(variable.getDescription(), "This tensor is not variable");
}

TEST(Tensor, UnshapedTensorGetsMemoryOnFirstResize) {
    Tensor tensor(DataType::Float);
    EXPECT_EQ(tensor.shape().dims, (std::vector<int64_t>{-1}));
    EXPECT_EQ(tensor.buffer(), nullptr);
    // Must stop the test on failure, because `allZero` would otherwise read through a null buffer.
    ASSERT_TRUE(tensor.resize(TensorShape(5)).ok());
    EXPECT_EQ(tensor.bytes(), 20);
    EXPECT_TRUE(allZero(tensor));
}

TEST(Tensor, ShapesWithoutByteSizeAreRefusedBeforeAllocating) {
    EXPECT_THROW(Tensor(DataType::Float, {2, -1}), InvalidArgumentsException);
    EXPECT_THROW(Tensor(DataType::Float, {1LL << 31, 1LL << 31, 1LL << 31}), InvalidArgumentsException);

    Tensor unshaped(DataType::Float);
    // The same call tells its refusals apart: too many bytes is an allocation error, a negative
    // dimension a shape error. Both leave the placeholder shape {-1} and no buffer.
    EXPECT_EQ(unshaped.resize({1LL << 31, 1LL << 31, 1LL << 31}).getCode(), BUFFER_ALLOCATION_ERROR);
    EXPECT_EQ(unshaped.resize({3, -2}).getCode(), INVALID_TENSOR_SHAPE_ERROR);
    EXPECT_EQ(unshaped.buffer(), nullptr);
    EXPECT_EQ(unshaped.shape().dims, (std::vector<int64_t>{-1}));
}

TEST(VariableTensor, AllocatesGrowsAndKeepsItsCapacity) {
    VariableTensor tensor(DataType::Float, {1, -1});
    EXPECT_EQ(tensor.buffer(), nullptr);
    EXPECT_TRUE(tensor.tensorChanged());
    EXPECT_TRUE(tensor.hasVariableShape());

    ASSERT_TRUE(tensor.allocateShape({1, 4}).ok());
    EXPECT_TRUE(tensor.tensorChanged());
    EXPECT_EQ(tensor.bytes(), 16);
    ASSERT_NE(tensor.buffer(), nullptr);
    std::memset(tensor.buffer(), 0xAB, 16);
    const uint8_t* first = tensor.buffer();

    // Asking for the current shape again succeeds and clears the changed flag.
    ASSERT_TRUE(tensor.allocateShape({1, 4}).ok());
    EXPECT_FALSE(tensor.tensorChanged());

    ASSERT_TRUE(tensor.allocateShape({1, 2}).ok());
    EXPECT_TRUE(tensor.tensorChanged());
    EXPECT_EQ(tensor.bytes(), 8);
    EXPECT_EQ(tensor.buffer(), first);
    // Byte 15 lies past the 8 bytes now in use but inside the 16 first allocated, which shrinking
    // keeps.
    EXPECT_EQ(tensor.buffer()[15], 0xAB);

    ASSERT_TRUE(tensor.allocateShape({1, 64}).ok());
    EXPECT_EQ(tensor.bytes(), 256);
    // Growing to 64 * 4 = 256 bytes carries the old contents over. The address is not checked, as
    // it may change.
    EXPECT_EQ(tensor.buffer()[0], 0xAB);

    const QuorraStatus rank = tensor.allocateShape(TensorShape(4));
    EXPECT_EQ(rank.getCode(), INVALID_TENSOR_SHAPE_ERROR);
    EXPECT_EQ(rank.getDescription(), "No. of dimensions should match the one in manifest");
    EXPECT_EQ(tensor.shape().dims, (std::vector<int64_t>{1, 64}));
}

TEST(VariableTensor, RefusesResizeNegativeAndHugeShapesChangingNothing) {
    VariableTensor tensor(DataType::Float, {1, -1});
    ASSERT_TRUE(tensor.allocateShape({1, 4}).ok());
    const QuorraStatus resized = tensor.resize({1, 4});
    EXPECT_EQ(resized.getCode(), INVALID_TENSOR_SHAPE_ERROR);
    EXPECT_EQ(resized.getDescription(), "Resizing is not allowed. Use allocateShape() to modify variable dimensions");

    EXPECT_EQ(tensor.allocateShape({1, -7}).getCode(), INVALID_TENSOR_SHAPE_ERROR);
    EXPECT_EQ(tensor.allocateShape({1LL << 40, 1LL << 40}).getCode(), BUFFER_ALLOCATION_ERROR);
    EXPECT_EQ(tensor.shape().dims, (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(tensor.bytes(), 16);
    // Still set by the first `allocateShape`; the refused calls did not clear it.
    EXPECT_TRUE(tensor.tensorChanged());
}

TEST(BufferWrappedTensor, ChecksTheCallersLengthAndLeavesTheBytes) {
    std::vector<uint8_t> bytes(32, 7);
    // {2, 2} floats need 16 bytes: an exact length and a longer one are both accepted.
    for (const uint64_t length : {16u, 32u}) {
        const BufferWrappedTensor tensor(DataType::Float, {2, 2}, bytes.data(), length);
        EXPECT_EQ(tensor.buffer(), bytes.data());
    }
    // Checked after both wrappers are destroyed: they neither cleared nor freed the caller's
    // memory.
    EXPECT_EQ(bytes, std::vector<uint8_t>(32, 7));

    const struct {
        TensorShape shape;
        uint64_t length;
        const char* text;
    } refused[] = {
        {{2, 2}, 8, "The existing buffer is insufficient for the given shape."},
        {{}, 32, "Tensor shape cannot be empty when constructing a new tensor with an exsiting buffer."},
        {{2, -1}, 32, "The tensor shape has a negative dimension or needs more than 4 GiB"},
        {{1LL << 62, 1LL << 62}, 32, "The tensor shape has a negative dimension or needs more than 4 GiB"},
    };
    for (const auto& c : refused) {
        try {
            BufferWrappedTensor(DataType::Float, c.shape, bytes.data(), c.length);
            ADD_FAILURE() << c.text;
        } catch (const InvalidArgumentsException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }

    // A null pointer is accepted even with length 0, but a later resize fails, although {4} needs
    // the same 16 bytes.
    BufferWrappedTensor unbacked(DataType::Float, {2, 2}, nullptr, 0);
    EXPECT_EQ(unbacked.buffer(), nullptr);
    EXPECT_EQ(unbacked.resize({4}).getCode(), BUFFER_ALLOCATION_ERROR);
}
