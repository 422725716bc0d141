#pragma once
// The ten debris material presets: constant data, one row per material. The
// simulation and the render pass receive the selected row as uniforms.
namespace debris {

constexpr int kMaterialCount = 10;

struct MaterialPreset {
    const char* label;
    float mG, mTau, mInherit, mPop, mSpin, mFlutA, mFlutW, mStretch, mExpand, mTwinkle, mAdditive, mLife, mSizeMin,
        mSizeMax, mSpawn, mDrip, mQuant, mTurb;
    int mShape;
    float mSizeBy, mRest, mFric, mCollide;
};

const MaterialPreset& MaterialRow(int row);  // row clamped to 0 .. 9

// The row for a `Material` value: nearest integer v; v > 1 gives v - 2, "Auto"
// (1) the effect's default material; clamped to 0 .. 9. The caller has already
// ruled out "None" (0).
int SelectMaterialRow(float materialValue, int defaultMaterial);

}  // namespace debris
