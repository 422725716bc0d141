#include "pipeline/FrameSettings.h"

#include <cmath>

#include "pipeline/ParameterTable.h"
#include "pipeline/TargetSizing.h"

namespace pipeline {
namespace {

// Mask_Source as the mask pass and the main program read it: int(value + 0.5),
// truncating (so -0.7 is alpha and 1.6 the whole picture). Other modes are alpha.
// The sum is a float as on the GPU: in double, 0.49999997 + 0.5 stays below 1
// and the CPU would pick another source than the shaders.
fields::MaskMode MaskSourceMode(float value) {
    const float mode = std::trunc(value + 0.5f);
    if (mode == 1.0f) return fields::MaskMode::LumaKey;
    if (mode == 2.0f) return fields::MaskMode::WholePicture;
    return fields::MaskMode::Alpha;
}

// The store's value, or the table's default when the store does not hold it.
float ValueOrDefault(const protocol::ParameterStore& store, const char* name) {
    return store.ValueOr(name, params::Default(name));
}

}  // namespace

bool FrameSettings::DebrisOn() const { return RoundHalfAway(material) != 0 && amount > kOffThreshold; }

bool RevealRequested(const protocol::ParameterStore& store) {
    return ValueOrDefault(store, params::kMotionMode) > kSwitchOn &&
           ValueOrDefault(store, params::kMotion) > kOffThreshold;
}

FrameSettings ReadFrameSettings(const protocol::ParameterStore& store) {
    FrameSettings s{};
    for (const params::Row& row : params::kFramework)
        if (row.setting != nullptr) s.*row.setting = store.ValueOr(row.name, row.defaultValue);

    const protocol::Parameter* scope = store.Lookup(params::kScope);
    s.personScope = scope == nullptr || scope->value >= kSwitchOn;
    s.revealRequested = RevealRequested(store);
    s.maskMode =
        s.personScope ? MaskSourceMode(ValueOrDefault(store, params::kMaskSource)) : fields::MaskMode::WholePicture;
    s.hasRenderScale = store.Lookup(params::kRenderScale) != nullptr;
    return s;
}

}  // namespace pipeline
