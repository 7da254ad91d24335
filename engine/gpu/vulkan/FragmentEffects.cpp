#include "engine/gpu/vulkan/FragmentEffects.h"

#include <unordered_map>

namespace morvane {
namespace {

/// The words before the first instruction: magic number, version, generator, bound and schema.
constexpr size_t kHeaderWords = 5;
constexpr uint32_t kMagicNumber = 0x07230203;
constexpr uint32_t kOpcodeMask = 0xffff;
constexpr uint32_t kWordCountShift = 16;

/// The SPIR-V opcodes that matter here.
enum class Op : uint32_t {
    FunctionParameter = 55,
    TypePointer = 32,
    Variable = 59,
    Load = 61,
    Store = 62,
    CopyMemory = 63,
    CopyMemorySized = 64,
    AccessChain = 65,
    InBoundsAccessChain = 66,
    PtrAccessChain = 67,
    InBoundsPtrAccessChain = 70,
    Decorate = 71,
    CopyObject = 83,
    ImageWrite = 99,
    Select = 169,
    AtomicFirst = 227,
    AtomicLast = 242,
    Phi = 245,
    Kill = 252,
    AtomicFlagTestAndSet = 318,
    AtomicFlagClear = 319,
    TerminateInvocation = 4416,
    DemoteToHelperInvocation = 5380,
    AtomicFMin = 5614,
    AtomicFMax = 5615,
    AtomicFAdd = 6035,
};

constexpr uint32_t kDecorationBuiltIn = 11;
enum class BuiltIn : uint32_t { SampleMask = 20, FragDepth = 22, FragStencilRef = 5014 };

/// Where a store leaves no trace outside the invocation, or only in its colour outputs.
enum class StorageClass : uint32_t { Output = 3, Workgroup = 4, Private = 6, Function = 7 };

bool isLocal(uint32_t storageClass) {
    for (const StorageClass local :
         {StorageClass::Output, StorageClass::Workgroup, StorageClass::Private, StorageClass::Function}) {
        if (storageClass == static_cast<uint32_t>(local)) return true;
    }
    return false;
}

bool isAtomic(uint32_t opcode) {
    const auto op = static_cast<Op>(opcode);
    return (opcode >= static_cast<uint32_t>(Op::AtomicFirst) && opcode <= static_cast<uint32_t>(Op::AtomicLast)) ||
           op == Op::AtomicFlagTestAndSet || op == Op::AtomicFlagClear || op == Op::AtomicFMin ||
           op == Op::AtomicFMax || op == Op::AtomicFAdd;
}

/// Instructions whose result may be a pointer: their first two operands are the result's type and id.
bool mayYieldPointer(Op op) {
    switch (op) {
        case Op::FunctionParameter:
        case Op::Variable:
        case Op::Load:
        case Op::AccessChain:
        case Op::InBoundsAccessChain:
        case Op::PtrAccessChain:
        case Op::InBoundsPtrAccessChain:
        case Op::CopyObject:
        case Op::Select:
        case Op::Phi: return true;
        default: return false;
    }
}

} // namespace

bool fragmentWritesOnlyColors(std::span<const uint32_t> words) {
    if (words.size() <= kHeaderWords || words[0] != kMagicNumber) return false;
    // By id: the storage class of each pointer type, and the type of each value that may be a pointer.
    std::unordered_map<uint32_t, uint32_t> pointerClass;
    std::unordered_map<uint32_t, uint32_t> typeOf;
    const auto storesLocally = [&](uint32_t pointer) {
        const auto type = typeOf.find(pointer);
        if (type == typeOf.end()) return false;
        const auto storage = pointerClass.find(type->second);
        return storage != pointerClass.end() && isLocal(storage->second);
    };
    // Types come before the code that uses them, so one pass sees each pointer's type before its stores.
    for (size_t at = kHeaderWords; at < words.size();) {
        const uint32_t count = words[at] >> kWordCountShift;
        const uint32_t opcode = words[at] & kOpcodeMask;
        if (count == 0 || at + count > words.size()) return false;
        const std::span<const uint32_t> operands = words.subspan(at + 1, count - 1);
        at += count;

        const auto op = static_cast<Op>(opcode);
        if (op == Op::Kill || op == Op::TerminateInvocation || op == Op::DemoteToHelperInvocation ||
            op == Op::ImageWrite || isAtomic(opcode))
            return false;
        if (op == Op::Decorate && operands.size() >= 3 && operands[1] == kDecorationBuiltIn) {
            const auto builtIn = static_cast<BuiltIn>(operands[2]);
            if (builtIn == BuiltIn::SampleMask || builtIn == BuiltIn::FragDepth || builtIn == BuiltIn::FragStencilRef)
                return false;
        } else if (op == Op::TypePointer && operands.size() >= 2) {
            pointerClass[operands[0]] = operands[1];
        } else if (mayYieldPointer(op) && operands.size() >= 2) {
            typeOf[operands[1]] = operands[0];
        } else if ((op == Op::Store || op == Op::CopyMemory || op == Op::CopyMemorySized) && !operands.empty()) {
            if (!storesLocally(operands[0])) return false;
        }
    }
    return true;
}

} // namespace morvane
