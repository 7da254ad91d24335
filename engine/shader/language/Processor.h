#pragma once

#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engine/formats/PixelFormat.h"
#include "engine/shader/RenderStates.h"
#include "engine/shader/ResourceAccess.h"
#include "engine/shader/language/ProgramDefinition.h"
#include "engine/shader/language/SharedSource.h"
#include "engine/shader/language/SymbolTable.h"

namespace morvane::slpp {

struct SamplerDeclaration {
    std::string name;
    ProgramResourceType type = 0;
    SamplerState samplerState;
    std::string bindingName;
    int arraySize = 0; ///< 0 when it is no array.
};

struct ImageDeclaration {
    std::string name;
    ProgramResourceType type = 0;
    std::string bindingName;
    int level = 0;
    int arraySize = 0; ///< 0 when it is no array.
    PixelFormat format = PixelFormat::None;
    ResourceAccess access = ResourceAccess::ReadWrite;
};

template <class State>
using NamedStates = std::map<std::string, State, std::less<>>;

/// All that one technique file declares.
struct Declarations {
    std::vector<ProgramDefinition> programs;
    std::vector<SamplerDeclaration> samplers;
    std::vector<ImageDeclaration> images;
    NamedStates<SamplerState> samplerStates;
    NamedStates<RasterState> rasterStates;
    NamedStates<BlendState> blendStates;
    NamedStates<DepthState> depthStates;
    SymbolTable symbols;
    /// The file's last `%workgroup_size`. Each compiled program reports its own.
    std::array<int, 3> localSize{1, 1, 1};
    SharedSource sharedSource;
    SourceMap sourceMap;
};

/// Turns one technique file into its `Declarations`. The parser calls back with what it finds.
class Processor {
public:
    /// False, after logging file, line and cause, when the file does not preprocess or parse. Call it once.
    bool preprocessFile(const Path& path, const Defines& defines);

    Declarations& declarations() { return m_declarations; }

    /// A program that lacks a stage it needs is reported and dropped.
    void addProgram(ProgramDefinition program);
    void addSampler(SamplerDeclaration sampler);
    void addImage(ImageDeclaration image);

    // The last definition of a name wins.
    void setSamplerState(const std::string& name, const SamplerState& state);
    void setRasterState(const std::string& name, const RasterState& state);
    void setBlendState(const std::string& name, const BlendState& state);
    void setDepthState(const std::string& name, const DepthState& state);
    /// Null when there is none of that name.
    const SamplerState* getSamplerState(std::string_view name) const;

    /// A text that is no plain number counts as 1.
    void setLocalSize(const std::array<std::string, 3>& texts);

    /// Logs a fault of the file's declarations that does not stop the parse, cut to `kMaxWarningLength` characters.
    template <class... Args>
    void warning(fmt::format_string<Args...> format, Args&&... args) const {
        deliverWarning(fmt::format(format, std::forward<Args>(args)...));
    }

    static constexpr size_t kMaxWarningLength = 1023;

private:
    void deliverWarning(std::string message) const;
    bool parse(const PreprocessedText& input, const Defines& defines);
    bool checkGraphicsProgram(const ProgramDefinition& program) const;

    Declarations m_declarations;
};

} // namespace morvane::slpp
