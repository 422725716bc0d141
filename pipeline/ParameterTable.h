#pragma once
// The framework's host parameters, one row each: name, type, default, range,
// option labels and the frame setting the value lands in. Registration, the
// frame settings, the shader validation and the tests all read these rows, so
// each parameter is written here once. (The host's display name is the name
// with every underscore shown as a space, for every parameter alike;
// ConfigureEffect applies it.)
#include <string_view>
#include <vector>

#include "pipeline/FrameSettings.h"
#include "pipeline/ParameterNames.h"
#include "protocol/ParameterStore.h"

namespace params {

// The framework's parameter names. Each is also the main program's uniform
// name and the lookup key, so they are never renamed.
inline constexpr char kMotionMode[] = "Motion_Mode";
inline constexpr char kMotion[] = "Motion";
inline constexpr char kMotionSens[] = "Motion_Sens";
inline constexpr char kMotionDecay[] = "Motion_Decay";
inline constexpr char kStudio3D[] = "Studio_3D";
inline constexpr char kDebris[] = "Debris";
inline constexpr char kCollide[] = "Collide";
inline constexpr char kGround[] = "Ground";
inline constexpr char kMaterial[] = "Material";
inline constexpr char kEdgeSmooth[] = "Edge_Smooth";
inline constexpr char kInertia[] = "Inertia";
inline constexpr char kScope[] = "Scope";
inline constexpr char kMaskSource[] = "Mask_Source";
inline constexpr char kLumaKey[] = "Luma_Key";
inline constexpr char kRenderScale[] = "Render_Scale";

using pipeline::FrameSettings;

struct Row {
    const char* name;
    protocol::ParameterKind kind;
    float defaultValue;                   // an option's default label index
    float min = 0.0f, max = 1.0f;         // standard parameters
    const char* const* labels = nullptr;  // option parameters: label i has value i
    int labelCount = 0;
    // The frame setting that takes the value as sent (the default when the
    // store lacks it); null for a parameter the frame derives a setting from,
    // or that only the main program reads.
    float FrameSettings::*setting = nullptr;

    constexpr Row To(float FrameSettings::*frameSetting) const {
        Row row = *this;
        row.setting = frameSetting;
        return row;
    }
};

inline constexpr const char* kMotionModeLabels[] = {"No Motion", "Motion"};
inline constexpr const char* kScopeLabels[] = {"Full Frame", "Person"};
inline constexpr const char* kMaskSourceLabels[] = {"Alpha (VyrAlpha)", "Luma Key"};
inline constexpr const char* kRenderScaleLabels[] = {"Auto", "Full", "75%", "50%"};

constexpr Row Standard(const char* name, float defaultValue, float min = 0.0f, float max = 1.0f) {
    return Row{name, protocol::ParameterKind::Standard, defaultValue, min, max, nullptr, 0, nullptr};
}
template <int N>
constexpr Row Option(const char* name, const char* const (&labels)[N], int defaultIndex) {
    return Row{name,
               protocol::ParameterKind::Option,
               static_cast<float>(defaultIndex),
               0.0f,
               static_cast<float>(N - 1),
               labels,
               N,
               nullptr};
}

// In registration order. The motion controls are registered only for an
// effect that leaves motion to the framework, Studio_3D only with the 3D look.
// Material's labels come from the material table; Scope's and Mask_Source's
// defaults follow the effect's scope kind (the defaults here are the
// fallbacks for a store without them).
inline constexpr Row kFramework[] = {
    Option(kMotionMode, kMotionModeLabels, 0),
    Standard(kMotion, 1.0f),
    Standard(kMotionSens, 0.6f).To(&FrameSettings::motionSens),
    Standard(kMotionDecay, 0.92f, 0.0f, 0.99f).To(&FrameSettings::motionDecay),
    Standard(kStudio3D, 0.0f),
    Standard(kDebris, 0.35f).To(&FrameSettings::amount),
    Standard(kCollide, 1.0f).To(&FrameSettings::collide),
    Standard(kGround, 1.0f).To(&FrameSettings::ground),
    Row{kMaterial, protocol::ParameterKind::Option, 0.0f, 0.0f, 0.0f, nullptr, 0, &FrameSettings::material},
    Standard(kEdgeSmooth, 0.8f).To(&FrameSettings::edgeSmooth),
    Standard(kInertia, 1.0f, 0.0f, 2.0f).To(&FrameSettings::inertia),
    Option(kScope, kScopeLabels, 1),
    Option(kMaskSource, kMaskSourceLabels, 0),
    Standard(kLumaKey, 0.12f).To(&FrameSettings::lumaKey),
    Option(kRenderScale, kRenderScaleLabels, 0).To(&FrameSettings::renderScale),
};

// The framework row named `name`; a name without a row is a compile error
// where the result is needed as a constant.
constexpr const Row& FrameworkRow(std::string_view name) {
    for (const Row& row : kFramework)
        if (name == row.name) return row;
    throw "no framework parameter of that name";
}
constexpr float Default(std::string_view name) { return FrameworkRow(name).defaultValue; }

// Adds `row` to `store` with `defaultValue` in place of the row's own (an
// option's label index) and, for an option, `labels` in place of the row's
// when the row has none. Returns the new index.
int Register(protocol::ParameterStore& store, const Row& row, float defaultValue, std::vector<std::string> labels = {});
inline int Register(protocol::ParameterStore& store, const Row& row) { return Register(store, row, row.defaultValue); }

}  // namespace params
