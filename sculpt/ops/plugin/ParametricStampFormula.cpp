/*
 * Connects a brush shape to the functions that a shared library exports. Binding swaps the
 * library, looks its functions up by name and, only when the required ones are all found, reads
 * the parameter count and the defaults. Evaluation then forwards to the bound pointers, with a
 * fallback where the formula is not valid or an optional export is absent.
 */
#include "sculpt/ops/plugin/ParametricStampFormula.h"

#include <algorithm>
#include <utility>

namespace morvane {

void bindParametricStampPlugin(ParametricStampFormula& formula, const Path& library) {
    PluginBind::unloadLibrary(std::exchange(formula.m_module, PluginBind::loadLibrary(library)));
    // The old pointers lead into the library just released, so they are cleared before the new
    // lookups.
    formula.m_exports = {};
    // Without a library the required lookups fail too, and each is reported with the program's own file name.
    formula.m_isValid = formula.bindExports();
    formula.m_parameterCount = 0;
    formula.params = {};
    formula.parametersDirty = false;
    if (!formula.m_isValid) return;
    // The library's count is held to the capacity of `params`: -1 becomes 0, and too large a count
    // is cut, so that loops over it stay inside the array. It must be set before the reset below,
    // which loops up to it.
    formula.m_parameterCount = std::clamp(formula.m_exports.parameterCount(), 0, SdFormula::kParameterCount);
    formula.resetParameters();
}

void ParametricStampFormula::resetParameters() {
    for (int index = 0; index < m_parameterCount; ++index)
        params[index] = parameterDefault(index);
}

ParametricStampFormula::~ParametricStampFormula() {
    PluginBind::unloadLibrary(m_module);
}

bool ParametricStampFormula::bindExports() {
    constexpr bool kOptional = true;
    bool isComplete = true;
    const auto bind = [&]<class Function>(Function& function, const char* name, bool optional = false) {
        function = reinterpret_cast<Function>(PluginBind::bindSymbol(m_module, name, optional));
        // A missing required export does not end the lookups, while an absent optional one just
        // stays null for its caller to test.
        if (!function && !optional) isComplete = false;
    };
    bind(m_exports.signedDistance, "signedDistance");
    bind(m_exports.coloredSignedDistance, "coloredSignedDistance", kOptional);
    bind(m_exports.glslSource, "glslSource");
    bind(m_exports.getBbox, "getBbox");
    bind(m_exports.parameterCount, "parameterCount");
    bind(m_exports.parameterDefault, "parameterDefault");
    bind(m_exports.parameterMin, "parameterMin");
    bind(m_exports.parameterMax, "parameterMax");
    bind(m_exports.parameterName, "parameterName", kOptional);
    return isComplete;
}

float ParametricStampFormula::signedDistance(Vec3 point, const float* parameters) const {
    return m_isValid ? m_exports.signedDistance(point.x, point.y, point.z, parameters) : kNoShapeDistance;
}

float ParametricStampFormula::coloredSignedDistance(Vec3 point, const float* parameters, color3& color) const {
    if (!hasColors()) return signedDistance(point, parameters);
    // The caller's colour goes in first, so a library that leaves `rgb` alone leaves the colour
    // unchanged.
    float rgb[] = {color.r, color.g, color.b};
    const float distance = m_exports.coloredSignedDistance(point.x, point.y, point.z, parameters, rgb);
    color = {rgb[0], rgb[1], rgb[2]};
    return distance;
}

Aabb3f ParametricStampFormula::getBounds() const {
    float a[3]{};
    float b[3]{};
    if (m_isValid) m_exports.getBbox(a, b);
    return Aabb3f::fromCorners({a[0], a[1], a[2]}, {b[0], b[1], b[2]});
}

std::string ParametricStampFormula::glslSource() const {
    const char* source = m_isValid ? m_exports.glslSource() : nullptr;
    return source ? source : "";
}

std::string ParametricStampFormula::parameterName(int index) const {
    const char* name = m_exports.parameterName ? m_exports.parameterName(index) : nullptr;
    return name ? name : "<Unknown>";
}

} // namespace morvane
