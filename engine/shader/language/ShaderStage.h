#pragma once

#include <array>
#include <string_view>

namespace morvane::slpp {

enum class ShaderStage { Vertex, Task, Mesh, Fragment, Compute };

inline constexpr std::array kShaderStages{ShaderStage::Vertex, ShaderStage::Task, ShaderStage::Mesh,
                                          ShaderStage::Fragment, ShaderStage::Compute};

template <class T>
struct PerStage {
    std::array<T, kShaderStages.size()> values{};

    constexpr T& operator[](ShaderStage stage) { return values[static_cast<size_t>(stage)]; }
    constexpr const T& operator[](ShaderStage stage) const { return values[static_cast<size_t>(stage)]; }
};

inline constexpr PerStage<std::string_view> kStageNames{{"Vertex", "Task", "Mesh", "Fragment", "Compute"}};

/// The macro that is defined while the stage is compiled.
inline constexpr PerStage<std::string_view> kStageDefines{{"SLPP_SHADER_STAGE_VERTEX", "SLPP_SHADER_STAGE_TASK",
                                                           "SLPP_SHADER_STAGE_MESH", "SLPP_SHADER_STAGE_FRAGMENT",
                                                           "SLPP_SHADER_STAGE_COMPUTE"}};

/// The macro that holds the declarations of the vertex inputs.
inline constexpr std::string_view kAttributesMacro = "SLPP_ATTRIBUTES_DECL";
/// What `main` is renamed to in stage sections and stage entries, since the real one is generated.
inline constexpr std::string_view kStageMain = "SLPP_StageMain";

} // namespace morvane::slpp
