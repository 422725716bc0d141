#pragma once
// Every host parameter a frame's passes read, taken from the parameter store
// once per frame, by name. A parameter the store does not hold gives its
// default from the parameter table (Scope: "Person").
#include "fields/MaskFieldPass.h"
#include "pipeline/ParameterTable.h"
#include "protocol/ParameterStore.h"
#include "shaders/SharedConstants.h"

namespace pipeline {

// A slider at or below this counts as off (Motion for the reveal, Debris for
// the debris gate); the shaders test Studio_3D, Motion and Volume_3D with it.
constexpr float kOffThreshold = shaders::kOffThreshold;
// Switches and two-entry options are on from half-way.
constexpr float kSwitchOn = 0.5f;

struct FrameSettings {
    // Stabilisation and reveal.
    bool personScope = true;  // Scope is "Person", or there is no Scope parameter
    float edgeSmooth = params::Default(params::kEdgeSmooth);
    bool revealRequested = false;  // Motion_Mode on and Motion above kOffThreshold
    float stabMotionSens = params::Default(params::kMotionSens);
    float stabMotionDecay = params::Default(params::kMotionDecay);
    // Mask field: "Full Frame" scope overrides Mask_Source with the whole picture.
    fields::MaskMode maskMode = fields::MaskMode::Alpha;
    float lumaKey = params::Default(params::kLumaKey);
    // Motion field.
    float motionSens = params::Default(params::kMotionSens);
    float motionDecay = params::Default(params::kMotionDecay);
    // Physics field and debris.
    float inertia = params::Default(params::kInertia);
    // Render size.
    bool hasRenderScale = false;
    float renderScale = 0.0f;  // the Render_Scale option value
    // Debris.
    float material = params::Default(params::kMaterial);  // the Material option value
    float debrisAmount = params::Default(params::kDebris);
    float collide = params::Default(params::kCollide);
    float ground = params::Default(params::kGround);

    bool DebrisOn() const;  // a material other than "None" and an amount above kOffThreshold
};

FrameSettings ReadFrameSettings(const protocol::ParameterStore& store);

// Motion_Mode on and Motion above kOffThreshold: the motion reveal is asked for.
bool RevealRequested(const protocol::ParameterStore& store);

}  // namespace pipeline
