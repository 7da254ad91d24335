/*
 * Reads from a program's SPIR-V where the members of its blocks lie. blockLayouts goes through the
 * stages that have words and the blocks that each stage uses, and addMembers walks down nested
 * structs to give each member a path and an offset. Stages that share a block write to the same
 * entry, so a later stage overwrites the values of an earlier one.
 */
#include "engine/shader/testing/BlockLayout.h"

#include <spirv_cross/spirv_cross.hpp>

namespace morvane::test {

namespace {

void addMembers(BlockLayout& layout, const spirv_cross::Compiler& compiler, const spirv_cross::SPIRType& record,
                const std::string& prefix, uint32_t start) {
    for (uint32_t i = 0; i < record.member_types.size(); ++i) {
        const std::string path = prefix + compiler.get_member_name(record.self, i);
        const spirv_cross::SPIRType& member = compiler.get_type(record.member_types[i]);
        // Offsets add up on the way down: a struct at 4 whose member `colour` lies at 16 gives 20
        // for "at.colour".
        const uint32_t offset = layout.offsets[path] = start + compiler.type_struct_member_offset(record, i);
        if (!member.array.empty()) layout.arrayStrides[path] = compiler.type_struct_member_array_stride(record, i);
        // A struct behind a pointer lies elsewhere and may point to its own type, which would make
        // this recursion endless.
        if (member.basetype == spirv_cross::SPIRType::Struct && !member.pointer) {
            addMembers(layout, compiler, compiler.get_type(member.self), path + '.', offset);
        }
    }
}

} // namespace

std::map<std::string, BlockLayout> blockLayouts(const slpp::CompiledProgram& program) {
    std::map<std::string, BlockLayout> layouts;
    for (const slpp::Spirv& words : program.spirv.values) {
        if (words.empty()) continue;
        const spirv_cross::Compiler compiler(words);
        const spirv_cross::ShaderResources used =
            compiler.get_shader_resources(compiler.get_active_interface_variables());
        for (const auto* blocks : {&used.uniform_buffers, &used.storage_buffers, &used.push_constant_buffers}) {
            for (const spirv_cross::Resource& block : *blocks) {
                const spirv_cross::SPIRType& record = compiler.get_type(block.base_type_id);
                BlockLayout& layout = layouts[compiler.get_name(block.base_type_id)];
                // An open array at the end of the block adds nothing to this size.
                layout.size = static_cast<uint32_t>(compiler.get_declared_struct_size(record));
                addMembers(layout, compiler, record, "", 0);
            }
        }
    }
    return layouts;
}

} // namespace morvane::test
