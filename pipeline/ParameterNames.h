#pragma once
// Host parameter names. Each is also the GLSL uniform name and the lookup key,
// so they are declared once here and never renamed.
namespace params {

constexpr const char kHue[] = "Hue";
constexpr const char kPaper[] = "Paper";
constexpr const char kTear[] = "Tear";
constexpr const char kScale[] = "Scale";
constexpr const char kBackground[] = "Background";
constexpr const char kVolume3D[] = "Volume_3D";
constexpr const char kMix[] = "Mix";
constexpr const char kMotionMode[] = "Motion_Mode";
constexpr const char kMotion[] = "Motion";
constexpr const char kMotionSens[] = "Motion_Sens";
constexpr const char kMotionDecay[] = "Motion_Decay";
constexpr const char kStudio3D[] = "Studio_3D";
constexpr const char kDebris[] = "Debris";
constexpr const char kCollide[] = "Collide";
constexpr const char kGround[] = "Ground";
constexpr const char kMaterial[] = "Material";
constexpr const char kEdgeSmooth[] = "Edge_Smooth";
constexpr const char kInertia[] = "Inertia";
constexpr const char kScope[] = "Scope";
constexpr const char kMaskSource[] = "Mask_Source";
constexpr const char kLumaKey[] = "Luma_Key";
constexpr const char kRenderScale[] = "Render_Scale";

}  // namespace params
