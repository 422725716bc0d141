#pragma once
// Every host parameter a frame's passes read, taken from the parameter store
// once per frame, by name, each into one member. A parameter the store does
// not hold gives its default from the parameter table (Scope: "Person"); no
// pass keeps defaults of its own.
#include "debris/DebrisSystem.h"
#include "fields/FieldTypes.h"
#include "protocol/ParameterStore.h"
#include "shaders/SharedConstants.h"

namespace pipeline {

// A slider at or below this counts as off (Motion for the reveal, Debris for
// the debris gate); the shaders test Studio_3D, Motion and Volume_3D with it.
constexpr float kOffThreshold = shaders::kOffThreshold;
// Switches and two-entry options are on from half-way.
constexpr float kSwitchOn = 0.5f;

// The field passes and the debris take their bases as they are. The
// parameter table names the member each plain value lands in.
struct FrameSettings : fields::FieldSettings, debris::DebrisSettings {
    bool hasRenderScale;
    float renderScale;  // the Render_Scale option value
    float material;     // the Material option value

    bool DebrisOn() const;  // a material other than "None" and an amount above kOffThreshold
};

FrameSettings ReadFrameSettings(const protocol::ParameterStore& store);

// Motion_Mode on and Motion above kOffThreshold: the motion reveal is asked for.
bool RevealRequested(const protocol::ParameterStore& store);

}  // namespace pipeline
