/*
 * Pins down how errors are represented: the defaults, success and warning codes of QuorraStatus,
 * its property map, the code carried by each exception class, and the conversion of a caught
 * exception into a status. The conversion tests go through statusOf, which throws its argument and
 * asks for the status while that exception is still being handled.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/Status.h"

using namespace OrvelQuorra;

namespace {

template <typename Thrown>
QuorraStatus statusOf(Thrown thrown) {
    try {
        // Thrown is deduced from the argument, so the exception keeps its own class here and is
        // not cut down to a base.
        throw thrown;
    } catch (...) {
        // The function takes no argument and depends on the exception being handled, so it has to
        // be called inside the handler.
        return getStatusFromCurrentException();
    }
}

} // namespace

TEST(QuorraStatus, DefaultIsUnknownErrorAndOnlyWarningCodeWarns) {
    const QuorraStatus status;
    EXPECT_EQ(status.getCode(), UNKNOWN_ERROR);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.getDescription(), "");
    // The literals 1 and 27 fix the numeric values: renumbering the codes breaks this test even if
    // the names stay.
    for (int code = OK; code <= UNSUPPORTED; ++code) {
        const QuorraStatus s(static_cast<STATUS_CODE>(code), "");
        EXPECT_EQ(s.ok(), code == 1) << code;
        EXPECT_EQ(s.warn(), code == 27) << code;
    }
}

TEST(QuorraStatus, PropertyKeepsItsFirstValueAndCopiesAreIndependent) {
    QuorraStatus status(INVALID_ARGUMENT_FAILURE, "bad input");
    EXPECT_THROW(status.getProperty("quorraondevice.method"), std::out_of_range);
    status.addProperty("quorraondevice.method", "predict");
    // Adding a key again neither replaces the value nor throws: "predict" stays and the map still
    // has one entry.
    status.addProperty("quorraondevice.method", "load");
    EXPECT_EQ(status.getProperty("quorraondevice.method"), "predict");
    EXPECT_EQ(status.getPropertyMap().size(), 1u);

    QuorraStatus copy = status;
    copy.setCode(OK);
    copy.setDescription("changed");
    copy.addProperty("quorraondevice.status", "1");
    EXPECT_EQ(status.getCode(), INVALID_ARGUMENT_FAILURE);
    EXPECT_EQ(status.getDescription(), "bad input");
    EXPECT_EQ(status.getPropertyMap().size(), 1u);
    EXPECT_EQ(copy.getProperty("quorraondevice.method"), "predict");
}

// The table stores plain Exception objects, so a derived exception is sliced when its row is
// built. The expected code must therefore be held by the base class and not come from an override.
TEST(Exception, EachClassCarriesItsCodeAndExactMessage) {
    const struct {
        Exception thrown;
        STATUS_CODE code;
    } cases[] = {
        {Exception("plain"), UNKNOWN_ERROR},
        {Exception("with code", INVALID_ARGUMENT_FAILURE), INVALID_ARGUMENT_FAILURE},
        {FileException("file"), FILE_ERROR},
        {InvalidOperationException("operation"), INVALID_OPERATION_FAILURE},
        {InvalidArgumentsException("arguments"), INVALID_ARGUMENT_FAILURE},
        {InvalidTypeException("type"), INVALID_TYPE_FAILURE},
        {InvalidTensorDataTypeException("tensor type"), INVALID_TENSOR_DATA_TYPE_FAILURE},
        {ModelMetaDataException("metadata"), MODELMETADATA_FAILURE},
        {MLFrameworkException("framework"), PLATFORM_ML_FRAMEWORK_FAILURE},
        {RangeException("range"), INCORRECT_RANGE_FAILURE},
    };
    for (const auto& [thrown, code] : cases)
        EXPECT_EQ(thrown.getStatusCode(), code) << thrown.what();
    EXPECT_STREQ(ModelMetaDataException("Failed to open metadata file at x").what(),
                 "Failed to open metadata file at x");
}

TEST(Exception, CurrentExceptionBecomesStatusOfMostDerivedCode) {
    const QuorraStatus tensorType = statusOf(InvalidTensorDataTypeException("Expected Float"));
    EXPECT_EQ(tensorType.getCode(), INVALID_TENSOR_DATA_TYPE_FAILURE);
    EXPECT_EQ(tensorType.getDescription(), "Expected Float");

    const QuorraStatus runtime = statusOf(std::runtime_error("disk on fire"));
    EXPECT_EQ(runtime.getCode(), UNKNOWN_ERROR);
    EXPECT_EQ(runtime.getDescription(), "disk on fire");

    // An int has no message to take over, so the description is a fixed text, compared exactly.
    const QuorraStatus integer = statusOf(42);
    EXPECT_EQ(integer.getCode(), UNKNOWN_ERROR);
    EXPECT_EQ(integer.getDescription(), "unknown error occured");
}

// A handler for the base type must catch the derived exception, and the reference keeps the more
// specific code readable there.
TEST(Exception, TypeHandlerCatchesTensorDataTypeException) {
    try {
        throw InvalidTensorDataTypeException("element type");
    } catch (const InvalidTypeException& e) {
        EXPECT_EQ(e.getStatusCode(), INVALID_TENSOR_DATA_TYPE_FAILURE);
        return;
    }
    FAIL() << "not caught as InvalidTypeException";
}
