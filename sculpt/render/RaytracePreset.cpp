#include "sculpt/render/RaytracePreset.h"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/render/RenderFrameInfo.h"
#include "sculpt/render/RaytraceSettings.h"

namespace morvane {
namespace {

using Json = nlohmann::json;

/// A value of the preset: how it is written, and how a JSON value of the right type is read into it.
struct Field {
    const char* key;
    std::function<Json()> write;
    /// False when the value has another type; nothing is stored then.
    std::function<bool(const Json&)> read;
};

bool isNumber(const Json& value) {
    return value.is_number();
}

template <class T>
Field numberField(const char* key, T& target) {
    return {key, [&target] { return Json(static_cast<double>(target)); },
            [&target](const Json& value) {
                if (!isNumber(value)) return false;
                if constexpr (std::is_integral_v<T>) {
                    if (!value.is_number_integer() || value.get<int64_t>() < 0) return false;
                    target = static_cast<T>(std::min<int64_t>(value.get<int64_t>(), 1'000'000));
                } else {
                    target = static_cast<T>(value.get<double>());
                }
                return true;
            }};
}

Field integerField(const char* key, uint32_t& target) {
    Field field = numberField(key, target);
    field.write = [&target] { return Json(target); };
    return field;
}

/// An array of one integer, as the switches are stored.
Field switchField(const char* key, uint32_t& target) {
    return {key, [&target] { return Json::array({target}); },
            [&target](const Json& value) {
                if (!value.is_array() || value.size() != 1 || !value[0].is_number_integer()) return false;
                target = value[0].get<int64_t>() != 0;
                return true;
            }};
}

Field boolField(const char* key, bool& target) {
    return {key, [&target] { return Json(target); },
            [&target](const Json& value) {
                if (!value.is_boolean()) return false;
                target = value.get<bool>();
                return true;
            }};
}

template <size_t N>
Field floatsField(const char* key, std::array<float*, N> targets) {
    return {key,
            [targets] {
                Json array = Json::array();
                for (const float* target : targets)
                    array.push_back(static_cast<double>(*target));
                return array;
            },
            [targets](const Json& value) {
                if (!value.is_array() || value.size() != N) return false;
                for (const Json& element : value)
                    if (!element.is_number()) return false;
                for (size_t i = 0; i < N; ++i)
                    *targets[i] = static_cast<float>(value[i].get<double>());
                return true;
            }};
}

Field colorField(const char* key, color3& color) {
    return floatsField<3>(key, {&color.r, &color.g, &color.b});
}

/// In the order in which a preset is read: a value that is missing or of another type stops the reading there, and
/// what was read before it stays. The file lists them by name, whatever the order here.
std::vector<Field> rayTraceFields(SculptRayTraceSettings& s) {
    return {
        integerField("u_aoSamplesSqrt", s.aoSamplesSqrt),
        numberField("u_aoRayMinLength", s.aoRayMinLength),
        numberField("u_aoRayMaxLength", s.aoRayMaxLength),
        numberField("u_aoDirectMulAmount", s.aoDirectMulAmount),
        integerField("u_shadowSamplesSqrt", s.shadowSamplesSqrt),
        floatsField<3>("u_shadowConeCosThetaMax",
                       {&s.shadowConeCosThetaMax[0], &s.shadowConeCosThetaMax[1], &s.shadowConeCosThetaMax[2]}),
        switchField("u_reflectionEnable", s.reflectionEnable),
        numberField("u_reflectionStrength", s.reflectionStrength),
        numberField("u_reflectionFadeDistance", s.reflectionFadeDistance),
        numberField("u_reflectionBlur", s.reflectionBlur),
        switchField("u_dofEnable", s.dofEnable),
        numberField("u_focusDistance", s.focusDistance),
        numberField("u_focusBlur", s.focusBlur),
        numberField("u_fov", s.fov),
        integerField("u_diffuseBounces", s.diffuseBounces),
    };
}

std::vector<Field> sceneFields(RenderFrameInfo& f) {
    return {
        floatsField<3>("clearColor", {&f.clearColor.r, &f.clearColor.g, &f.clearColor.b}),
        colorField("bgColorLo", f.bgColorLo),
        colorField("bgColorHi", f.bgColorHi),
        numberField("bgColorRamp", f.bgColorRamp),
        numberField("bgVignetteToe", f.bgVignetteToe),
        numberField("bgVignetteShoulder", f.bgVignetteShoulder),
        boolField("toneMapEnabled", f.toneMapEnabled),
        boolField("bloomEnabled", f.bloomEnabled),
        colorField("bloomThreshold", f.bloomThreshold),
        colorField("bloomTint", f.bloomTint),
        numberField("bloomStrength", f.bloomStrength),
        colorField("sceneTint", f.sceneTint),
        numberField("sceneStrength", f.sceneStrength),
    };
}

constexpr const char* kRayTraceKey = "RayTraceSettings";
constexpr const char* kSceneKey = "SceneSettings";

Json objectOf(const std::vector<Field>& fields) {
    Json object = Json::object();
    for (const Field& field : fields)
        object[field.key] = field.write();
    return object;
}

/// Reads the fields of the object into their targets one by one, or says which key is missing or of another type; the
/// fields before it are read.
Result readObject(const Json& document, const char* name, const std::vector<Field>& fields) {
    const auto found = document.find(name);
    if (found == document.end() || !found->is_object())
        return Result::internalErrorFmt("The preset has no object \"{}\"", name);
    for (const Field& field : fields) {
        const auto value = found->find(field.key);
        if (value == found->end())
            return Result::internalErrorFmt("The preset lacks \"{}\" in \"{}\"", field.key, name);
        if (!field.read(*value))
            return Result::internalErrorFmt("The preset's \"{}\" in \"{}\" has the wrong type", field.key, name);
    }
    return Result::success();
}

/// A save or a load that fails is logged with its reason as well as returned.
Result logged(Result result) {
    if (!result.ok()) logInfo("{}", result.error().text());
    return result;
}

Result readRayTraceSettings(SculptRayTraceSettings& settings, RenderFrameInfo& frame, const Path& path) {
    if (path.isFile() && path.fileSize() > kMaxRayTracePresetBytes)
        return Result::internalErrorFmt("The preset {} is larger than {} KiB", path, kMaxRayTracePresetBytes >> 10);
    const std::optional<std::string> text = path.readAll();
    if (!text) return Result::internalErrorFmt("Could not read the preset {}", path);
    const Json document = Json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return Result::internalErrorFmt("The preset {} is not a JSON object", path);
    // A document that parses is read in order up to the first key that it lacks or holds otherwise: a preset of the
    // ray-trace settings alone still sets them.
    const Result read = [&]() -> Result {
        TRY(readObject(document, kRayTraceKey, rayTraceFields(settings)));
        return readObject(document, kSceneKey, sceneFields(frame));
    }();
    settings = clampedRayTraceSettings(settings);
    return read;
}

} // namespace

Path rayTracePresetPath() {
    return Path(PathRoot::RawAssetsDirectory, "vireo/raytraceSettings.json");
}

std::string rayTracePresetText(const SculptRayTraceSettings& settings, const RenderFrameInfo& frame) {
    SculptRayTraceSettings settingsCopy = settings;
    RenderFrameInfo frameCopy = frame;
    Json document = Json::object();
    document[kRayTraceKey] = objectOf(rayTraceFields(settingsCopy));
    document[kSceneKey] = objectOf(sceneFields(frameCopy));
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result saveRayTraceSettings(const SculptRayTraceSettings& settings, const RenderFrameInfo& frame, const Path& path) {
    return logged(replaceFile(path, rayTracePresetText(settings, frame)));
}

Result loadRayTraceSettings(SculptRayTraceSettings& settings, RenderFrameInfo& frame, const Path& path) {
    return logged(readRayTraceSettings(settings, frame, path));
}

} // namespace morvane
