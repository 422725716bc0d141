#pragma once
// The ten debris material presets: constant data, one row per material. The
// simulation and the render pass receive the selected row as uniforms.
#include <iterator>
#include <string>
#include <vector>

namespace debris {

constexpr int kMaterialCount = 10;

// Rows of the material table, in table order. A row is not a `Material`
// option value: "None" and "Auto" come first in the option, so convert with
// MaterialOptionValue and SelectMaterialRow, never by hand.
enum class Material : int { Fragment, Solid, LeafPaper, Water, Viscous, GasFire, Light, Sparks, SandDust, Digital };

// `Material` option values that are not rows.
constexpr float kMaterialOptionNone = 0.0f;
constexpr float kMaterialOptionAuto = 1.0f;
// The option value that selects `material`.
constexpr float MaterialOptionValue(Material material) { return static_cast<float>(static_cast<int>(material) + 2); }

// The `Material` option's labels: "None", "Auto", then each row's label.
std::vector<std::string> MaterialOptionLabels();

struct MaterialPreset {
    const char* label;
    float mG, mTau, mInherit, mPop, mSpin, mFlutA, mFlutW, mStretch, mExpand, mTwinkle, mAdditive, mLife, mSizeMin,
        mSizeMax, mSpawn, mDrip, mQuant, mTurb;
    int mShape;
    float mSizeBy, mRest, mFric, mCollide;
};

// The preset fields that reach the shaders, each as the uniform of its own name.
// This one list drives both the location look-up and the per-frame upload, so
// a field cannot be looked up and then forgotten. Not here: mShape picks the
// tile program instead, and mCollide is scaled by the Collide parameter first.
struct MaterialUniform {
    const char* name;
    float MaterialPreset::*field;
};
// The name is spelled from the field, so the two cannot drift apart.
#define FX_MATERIAL_UNIFORM(field) \
    MaterialUniform { #field, &MaterialPreset::field }
inline constexpr MaterialUniform kMaterialUniforms[] = {
    FX_MATERIAL_UNIFORM(mG),       FX_MATERIAL_UNIFORM(mTau),      FX_MATERIAL_UNIFORM(mInherit),
    FX_MATERIAL_UNIFORM(mPop),     FX_MATERIAL_UNIFORM(mSpin),     FX_MATERIAL_UNIFORM(mFlutA),
    FX_MATERIAL_UNIFORM(mFlutW),   FX_MATERIAL_UNIFORM(mStretch),  FX_MATERIAL_UNIFORM(mExpand),
    FX_MATERIAL_UNIFORM(mTwinkle), FX_MATERIAL_UNIFORM(mAdditive), FX_MATERIAL_UNIFORM(mLife),
    FX_MATERIAL_UNIFORM(mSizeMin), FX_MATERIAL_UNIFORM(mSizeMax),  FX_MATERIAL_UNIFORM(mSpawn),
    FX_MATERIAL_UNIFORM(mDrip),    FX_MATERIAL_UNIFORM(mQuant),    FX_MATERIAL_UNIFORM(mTurb),
    FX_MATERIAL_UNIFORM(mSizeBy),  FX_MATERIAL_UNIFORM(mRest),     FX_MATERIAL_UNIFORM(mFric),
};
#undef FX_MATERIAL_UNIFORM
constexpr int kMaterialUniformCount = static_cast<int>(std::size(kMaterialUniforms));

const MaterialPreset& MaterialRow(int row);  // row clamped to 0 .. kMaterialCount - 1
inline const MaterialPreset& MaterialRow(Material material) { return MaterialRow(static_cast<int>(material)); }

// The row for a `Material` value: nearest integer v; v > 1 gives v - 2, "Auto"
// (1) the effect's default material; clamped to the table. The caller has
// already ruled out "None" (0).
int SelectMaterialRow(float materialValue, Material defaultMaterial);

}  // namespace debris
