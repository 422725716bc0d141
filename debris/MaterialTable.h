#pragma once
// The ten debris material presets: constant data, one row per material. The
// simulation and the render pass receive the selected row as uniforms.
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

const MaterialPreset& MaterialRow(int row);  // row clamped to 0 .. kMaterialCount - 1
inline const MaterialPreset& MaterialRow(Material material) { return MaterialRow(static_cast<int>(material)); }

// The row for a `Material` value: nearest integer v; v > 1 gives v - 2, "Auto"
// (1) the effect's default material; clamped to the table. The caller has
// already ruled out "None" (0).
int SelectMaterialRow(float materialValue, Material defaultMaterial);

}  // namespace debris
