/*
 * Reads the body of a program directive into a `ProgramDefinition`, statement by statement, up to
 * the closing brace. Stage entries, states, emitted lines and defines go through one reader,
 * whether they belong to the program, to a branch or to a group of branches; only the target
 * `ProgramVariant` differs. Statements take effect in the order written, so a group assignment
 * reaches just the branches above it. Nothing is checked across statements here: repeated branches
 * and unknown names in activation lists stay in the result until the branches are resolved.
 */
#include "engine/shader/language/ProgramBlock.h"

#include <algorithm>

#include "engine/shader/language/Parser.h"
#include "engine/shader/language/TokenReader.h"

namespace morvane::slpp {

namespace {

// Gives the value as the text that will stand in the define. Floats are written with six decimals,
// so 0.5 becomes "0.500000".
std::string readDefineValue(TokenReader& reader) {
    const Token value = reader.take();
    switch (value.kind) {
        case TokenKind::Identifier:
        case TokenKind::String: return value.text;
        case TokenKind::Integer: return std::to_string(value.value);
        case TokenKind::Float: return fmt::format("{:f}", value.real);
        default: reader.reject(value, {"string", "identifier", "integer", "float"});
    }
}

std::string& stateName(ProgramVariant& variant, Directive kind) {
    return kind == Directive::RasterState  ? variant.rasterState
           : kind == Directive::DepthState ? variant.depthState
                                           : variant.blendState;
}

/// Reads the rest of a statement that programs and branches share.
void readVariantProperty(TokenReader& reader, const Token& keyword, ProgramVariant& variant) {
    switch (keyword.kind) {
        case TokenKind::StageEntry: {
            // The `;` is put back because the body must be a whole statement. It also keeps the
            // text from ever being empty, so `has` reports the stage as set. The case returns, not
            // breaks, to skip the check for `;` at the end.
            const Token entry = reader.rawAssignment();
            variant.bodies[keyword.as<ShaderStage>()] = {entry.text + ';', entry.location.end.line};
            return;
        }
        case TokenKind::StateName:
            reader.expect('=');
            stateName(variant, keyword.as<Directive>()) = reader.identifier();
            break;
        // Repeated statements add up in the order written, each on a line of its own.
        case TokenKind::Emit: variant.preShader += reader.expect(TokenKind::String).text + '\n'; break;
        case TokenKind::Define: {
            // The name is read in a statement of its own because tokens must be taken in order,
            // and function arguments have no fixed order of evaluation between them.
            std::string name = reader.identifier();
            reader.expect('=');
            variant.defines.emplace_back(std::move(name), readDefineValue(reader));
            break;
        }
        default: reader.reject(keyword);
    }
    reader.expect(';');
}

/// Reads up to the closing brace.
void readBranchProperties(TokenReader& reader, ProgramVariant& branch) {
    while (!reader.accept('}')) {
        const Token keyword = reader.take();
        // Compute entries are refused in branches and groups, even in a compute program. The
        // compute body thus comes from the program's base in every permutation.
        if (keyword.kind == TokenKind::StageEntry && keyword.as<ShaderStage>() == ShaderStage::Compute)
            reader.reject(keyword);
        readVariantProperty(reader, keyword, branch);
    }
}

/// `Name [: +Activated, -Excluded] [{ properties }];`
ProgramVariant readBranch(TokenReader& reader) {
    ProgramVariant branch{.name = reader.identifier()};
    if (reader.accept(':')) {
        while (reader.peek().is('+') || reader.peek().is('-')) {
            // The sign decides the list and is taken before the name. The comma after a name is
            // optional, so "+A -B" reads the same as "+A, -B".
            std::vector<std::string>& names = reader.take().is('+') ? branch.activates : branch.excludes;
            names.push_back(reader.identifier());
            reader.accept(',');
        }
    }
    if (reader.accept('{')) readBranchProperties(reader, branch);
    reader.expect(';');
    return branch;
}

/// `Name, Name> = { properties };` sets stage entries and states of the branches declared so far.
void readGroupAssignment(TokenReader& reader, std::vector<ProgramVariant>& branches) {
    // The caller has already taken the opening `<`.
    std::vector<std::string> names;
    while (!reader.accept('>')) {
        if (reader.peek().kind != TokenKind::Identifier) reader.reject(reader.peek(), {"identifier", "'>'"});
        names.push_back(reader.identifier());
        reader.accept(',');
    }
    reader.expect('=');
    reader.expect('{');
    ProgramVariant group;
    readBranchProperties(reader, group);
    reader.expect(';');

    // Works for state names and stage bodies alike, since both have `empty()`. What the group
    // leaves out keeps the branch's own value; what it sets replaces that value.
    const auto assign = [](auto& field, const auto& value) {
        if (!value.empty()) field = value;
    };
    for (ProgramVariant& branch : branches) {
        // Goes through the branches, not the names, so a listed name that no branch above has is
        // passed over without a message. Branches that repeat a name are all changed, as repeats
        // are dropped only later.
        if (std::ranges::find(names, branch.name) == names.end()) continue;
        for (const ShaderStage stage : kShaderStages)
            assign(branch.bodies[stage], group.bodies[stage]);
        assign(branch.rasterState, group.rasterState);
        assign(branch.depthState, group.depthState);
        assign(branch.blendState, group.blendState);
    }
}

} // namespace

ProgramDefinition parseProgramBlock(Scanner& scanner, ProgramKind kind) {
    const bool isCompute = kind == ProgramKind::Compute;
    TokenReader reader(scanner, isCompute ? vocabulary::kComputeProgram : vocabulary::kProgram);
    ProgramDefinition program{.name = reader.identifier(), .isCompute = isCompute};
    reader.expect('{');
    while (!reader.accept('}')) {
        const Token token = reader.take();
        // A word that the chosen vocabulary does not know as a keyword arrives as an identifier,
        // so it is caught here with a message that names it.
        if (token.kind == TokenKind::Identifier)
            throw Parser::syntax_error(token.location, "Unknown program property: " + token.text);

        if (token.kind == TokenKind::Version) {
            program.version = reader.rawAssignment().text;
        } else if (token.kind == TokenKind::Branch) {
            program.branches.push_back(readBranch(reader));
        } else if (token.is('<')) {
            readGroupAssignment(reader, program.branches);
        } else {
            // Whatever is no statement of this level ends up here, and is rejected there if it is
            // no shared property either.
            readVariantProperty(reader, token, program.base);
        }
    }
    return program;
}

} // namespace morvane::slpp
