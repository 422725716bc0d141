#pragma once
// Every host parameter a frame's passes read, taken from the parameter store
// once per frame, by name. A parameter the store does not hold gives the
// named fallback below.
#include "fields/MaskFieldPass.h"
#include "protocol/ParameterStore.h"

namespace pipeline {

// Fallbacks for parameters the store does not hold. The stabilisation decision
// and the motion field have kept different fallbacks for the same two
// parameters; both are unreachable in practice (the effect or the framework
// always registers them), and each pass keeps its own.
constexpr float kFallbackEdgeSmooth = 0.8f;
constexpr float kFallbackMotion = 1.0f;
constexpr float kFallbackStabMotionSens = 0.6f;
constexpr float kFallbackStabMotionDecay = 0.92f;
constexpr float kFallbackMotionFieldSens = 0.5f;
constexpr float kFallbackMotionFieldDecay = 0.9f;
constexpr float kFallbackLumaKey = 0.12f;
constexpr float kFallbackInertia = 1.0f;
constexpr float kFallbackCollide = 1.0f;
constexpr float kFallbackGround = 1.0f;

// A slider at or below this counts as off (Motion for the reveal, Debris for
// the debris gate).
constexpr float kOffThreshold = 0.001f;
// Switches and two-entry options are on from half-way.
constexpr float kSwitchOn = 0.5f;

struct FrameSettings {
    // Stabilisation and reveal.
    bool personScope = true;          // Scope is "Person", or there is no Scope parameter
    float edgeSmooth = kFallbackEdgeSmooth;
    bool revealRequested = false;     // Motion_Mode on and Motion above kOffThreshold
    float stabMotionSens = kFallbackStabMotionSens;
    float stabMotionDecay = kFallbackStabMotionDecay;
    // Mask field: "Full Frame" scope overrides Mask_Source with the whole picture.
    fields::MaskMode maskMode = fields::MaskMode::Alpha;
    float lumaKey = kFallbackLumaKey;
    // Motion field.
    float motionSens = kFallbackMotionFieldSens;
    float motionDecay = kFallbackMotionFieldDecay;
    // Physics field and debris.
    float inertia = kFallbackInertia;
    // Render size.
    bool hasRenderScale = false;
    float renderScale = 0.0f;         // the Render_Scale option value
    // Debris.
    float material = 0.0f;            // the Material option value
    float debrisAmount = 0.0f;
    float collide = kFallbackCollide;
    float ground = kFallbackGround;

    bool DebrisOn() const;            // a material other than "None" and an amount above kOffThreshold
};

FrameSettings ReadFrameSettings(const protocol::ParameterStore& store);

// Motion_Mode on and Motion above kOffThreshold: the motion reveal is asked for.
bool RevealRequested(const protocol::ParameterStore& store);

}  // namespace pipeline
