#pragma once

#include <string>

#include "engine/core/PluginBind.h"
#include "sculpt/kernels/SdFunction.h"

namespace morvane {

/// A brush shape that a shared library supplies through C exports, once `bindParametricStampPlugin` has bound one. The
/// library stays loaded while the formula lives. Until then, or when the library cannot be loaded or lacks a required
/// export, the formula is not valid: it has no parameters and no solid.
class ParametricStampFormula final : public SdFormula {
public:
    ParametricStampFormula() = default;
    ParametricStampFormula(const ParametricStampFormula&) = delete;
    ParametricStampFormula& operator=(const ParametricStampFormula&) = delete;
    ~ParametricStampFormula() override;

    bool isValid() const { return m_isValid; }

    float signedDistance(Vec3 point, const float* parameters) const override;
    bool hasColors() const override { return m_isValid && m_exports.coloredSignedDistance; }
    float coloredSignedDistance(Vec3 point, const float* parameters, color3& color) const override;
    /// A point at the origin when the formula is not valid.
    Aabb3f getBounds() const override;
    Parameters currentParameters() const override { return params; }
    /// Defines `eval_distance` and `eval_basecolor`.
    std::string glslSource() const;

    /// At most `kParameterCount`. The four below take an index below it.
    int getParameterCount() const { return m_parameterCount; }
    /// "<Unknown>" when the library gives none.
    std::string parameterName(int index) const;
    float parameterDefault(int index) const { return m_exports.parameterDefault(index); }
    float parameterMin(int index) const { return m_exports.parameterMin(index); }
    float parameterMax(int index) const { return m_exports.parameterMax(index); }
    /// Sets every parameter to the library's default for it.
    void resetParameters();

    /// The main thread edits them. Workers read only the copy that each `SdFunction` takes.
    Parameters params{};
    /// Set by whoever edits `params`, and cleared by whoever has caught up with that.
    bool parametersDirty = false;

private:
    friend void bindParametricStampPlugin(ParametricStampFormula& formula, const Path& library);

    struct Exports {
        float (*signedDistance)(float x, float y, float z, const float* params) = nullptr;
        /// Optional.
        float (*coloredSignedDistance)(float x, float y, float z, const float* params, float* rgb) = nullptr;
        const char* (*glslSource)() = nullptr;
        /// Two opposite corners, in any order.
        void (*getBbox)(float* a, float* b) = nullptr;
        int (*parameterCount)() = nullptr;
        float (*parameterDefault)(int index) = nullptr;
        float (*parameterMin)(int index) = nullptr;
        float (*parameterMax)(int index) = nullptr;
        /// Optional.
        const char* (*parameterName)(int index) = nullptr;
    };

    /// Whether all the required ones are there.
    bool bindExports();

    PluginBind::Module m_module = nullptr;
    Exports m_exports;
    bool m_isValid = false;
    int m_parameterCount = 0;
};

/// Loads the library into the formula and binds its exports by name, releasing any library that it held. A library
/// that cannot be loaded, or lacks a required export, is reported and leaves the formula not valid. The parameters
/// start at the library's defaults.
void bindParametricStampPlugin(ParametricStampFormula& formula, const Path& library);

} // namespace morvane
