/*
 * Turns a filled GpuInfo into two JSON texts, in the shapes that Event::setDimensionsJson and
 * Event::setMeasuresJson accept. Unknown or empty descriptions become the word null, so every key
 * is present whatever the device reported.
 */
#include "engine/analytics/GpuInfo.h"

#include <nlohmann/json.hpp>

namespace morvane::analytics {
namespace {

// Event::store drops empty values, so an unset text is given as the word null to keep its key.
std::string orNull(const std::string& text) {
    return text.empty() ? "null" : text;
}

// Values outside the enum also end up as null through the default case.
const char* triStateText(TriState value) {
    switch (value) {
        case TriState::False: return "false";
        case TriState::True: return "true";
        default: return "null";
    }
}

} // namespace

const char* gpuApiName(GpuApi api) {
    switch (api) {
        case GpuApi::OpenGL: return "OpenGL";
        case GpuApi::Direct3D10: return "Direct3D10";
        case GpuApi::Direct3D11: return "Direct3D11";
        case GpuApi::Direct3D12: return "Direct3D12";
        case GpuApi::Vulkan: return "Vulkan";
        case GpuApi::AppleMetal: return "Apple Metal";
        case GpuApi::MoltenVK: return "MoltenVK";
        default: return "";
    }
}

void collectGpuInfo(const GpuInfo& info, std::string& dimensions, std::string& measures) {
    nlohmann::ordered_json described = nlohmann::ordered_json::object();
    described["gpu_name"] = orNull(info.name);
    described["gpu_version"] = orNull(info.version);
    // Ids travel as decimal text, 4318 as "4318", because setDimensionsJson skips members that are
    // neither strings nor booleans.
    described["gpu_id"] = std::to_string(info.id);
    described["gpu_vendor_id"] = std::to_string(info.vendorId);
    described["gpu_vendor_name"] = orNull(info.vendorName);
    described["gpu_api_type"] = orNull(gpuApiName(info.apiType));
    described["gpu_multi_threaded_rendering"] = triStateText(info.multiThreadedRendering);
    described["gpu_npot_support"] = orNull(info.npotSupport);
    described["gpu_graphics_shader_level"] = orNull(info.graphicsShaderLevel);
    described["gpu_supports_dci"] = triStateText(info.supportsDrawCallInstancing);
    described["gpu_supports_ray_tracing"] = triStateText(info.supportsRayTracing);
    described["gpu_supports_compute_shaders"] = triStateText(info.supportsComputeShaders);
    described["gpu_supports_geometry_shaders"] = triStateText(info.supportsGeometryShaders);
    nlohmann::ordered_json numbers = nlohmann::ordered_json::object();
    numbers["gpu_memory_size_mb"] = info.memorySizeMb;
    numbers["gpu_max_texture_size"] = info.maxTextureSize;
    // By default dump throws on invalid UTF-8; replace substitutes U+FFFD, so an odd device name
    // cannot abort the collection. The indent of -1 keeps the output on one line.
    const auto replace = nlohmann::ordered_json::error_handler_t::replace;
    dimensions = described.dump(-1, ' ', false, replace);
    measures = numbers.dump(-1, ' ', false, replace);
}

} // namespace morvane::analytics
