#pragma once
// The names of the collage effect's own parameters; the framework's are in
// ParameterTable.h beside their rows. Each is also the GLSL uniform name and
// the lookup key, so they are declared once and never renamed. The framework
// reads Volume_3D where an effect registers it.
namespace params {

inline constexpr char kHue[] = "Hue";
inline constexpr char kPaper[] = "Paper";
inline constexpr char kTear[] = "Tear";
inline constexpr char kScale[] = "Scale";
inline constexpr char kBackground[] = "Background";
inline constexpr char kVolume3D[] = "Volume_3D";
inline constexpr char kMix[] = "Mix";

}  // namespace params
