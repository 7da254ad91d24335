/*
 * Translates between crate type numbers and ValueKind in both directions. Numbers from 1 up to the
 * value block are cast straight across, PayloadListOp and TimeCode are mapped by name, and the
 * rest become Empty or 0.
 */
#include "libs/usd/crate/Format.h"

namespace usd::crate {

namespace {

// Up to the value block, crate type numbers follow the order of the library's value kinds.
constexpr auto kLastPositionalKind = ValueKind::ValueBlock;
static_assert(static_cast<std::uint8_t>(kLastPositionalKind) == static_cast<std::uint8_t>(CrateType::ValueBlock));
// Spot checks along the enum: a kind inserted before one of these shifts its number and stops the
// build, instead of letting files be misread.
static_assert(static_cast<std::uint8_t>(ValueKind::Bool) == 1 && static_cast<std::uint8_t>(ValueKind::Vec4i) == 30 &&
              static_cast<std::uint8_t>(ValueKind::TimeSamples) == 46);

} // namespace

ValueKind kindOfCrateType(std::uint8_t type) {
    if (type >= 1 && type <= static_cast<std::uint8_t>(kLastPositionalKind)) return static_cast<ValueKind>(type);
    switch (static_cast<CrateType>(type)) {
        case CrateType::PayloadListOp: return ValueKind::PayloadListOp;
        case CrateType::TimeCode: return ValueKind::TimeCode;
        default: return ValueKind::Empty;
    }
}

std::uint8_t crateTypeOfKind(ValueKind kind) {
    if (kind >= ValueKind::Bool && kind <= kLastPositionalKind) return static_cast<std::uint8_t>(kind);
    switch (kind) {
        case ValueKind::PayloadListOp: return static_cast<std::uint8_t>(CrateType::PayloadListOp);
        case ValueKind::TimeCode: return static_cast<std::uint8_t>(CrateType::TimeCode);
        default: return 0;
    }
}

} // namespace usd::crate
