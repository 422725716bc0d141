#include "pipeline/FrameSettings.h"

#include <cmath>

#include "pipeline/ParameterNames.h"
#include "pipeline/TargetSizing.h"

namespace pipeline {
namespace {

// Mask_Source as the mask pass and the main program read it: int(value + 0.5),
// truncating (so -0.7 is alpha and 1.6 the whole picture). Other modes are alpha.
fields::MaskMode MaskSourceMode(float value) {
    const double mode = std::trunc(static_cast<double>(value) + 0.5);
    if (mode == 1.0) return fields::MaskMode::LumaKey;
    if (mode == 2.0) return fields::MaskMode::WholePicture;
    return fields::MaskMode::Alpha;
}

}  // namespace

bool FrameSettings::DebrisOn() const { return RoundHalfAway(material) != 0 && debrisAmount > kOffThreshold; }

bool RevealRequested(const protocol::ParameterStore& store) {
    return store.ValueOr(params::kMotionMode, 0.0f) > kSwitchOn &&
           store.ValueOr(params::kMotion, kFallbackMotion) > kOffThreshold;
}

FrameSettings ReadFrameSettings(const protocol::ParameterStore& store) {
    FrameSettings s;
    const protocol::Parameter* scope = store.Lookup(params::kScope);
    s.personScope = scope == nullptr || scope->value >= kSwitchOn;
    s.edgeSmooth = store.ValueOr(params::kEdgeSmooth, kFallbackEdgeSmooth);
    s.revealRequested = RevealRequested(store);
    s.stabMotionSens = store.ValueOr(params::kMotionSens, kFallbackStabMotionSens);
    s.stabMotionDecay = store.ValueOr(params::kMotionDecay, kFallbackStabMotionDecay);

    s.maskMode = s.personScope ? MaskSourceMode(store.ValueOr(params::kMaskSource, 0.0f))
                               : fields::MaskMode::WholePicture;
    s.lumaKey = store.ValueOr(params::kLumaKey, kFallbackLumaKey);

    s.motionSens = store.ValueOr(params::kMotionSens, kFallbackMotionFieldSens);
    s.motionDecay = store.ValueOr(params::kMotionDecay, kFallbackMotionFieldDecay);
    s.inertia = store.ValueOr(params::kInertia, kFallbackInertia);

    const protocol::Parameter* renderScale = store.Lookup(params::kRenderScale);
    s.hasRenderScale = renderScale != nullptr;
    s.renderScale = renderScale != nullptr ? renderScale->value : 0.0f;

    s.material = store.ValueOr(params::kMaterial, 0.0f);
    s.debrisAmount = store.ValueOr(params::kDebris, 0.0f);
    s.collide = store.ValueOr(params::kCollide, kFallbackCollide);
    s.ground = store.ValueOr(params::kGround, kFallbackGround);
    return s;
}

}  // namespace pipeline
