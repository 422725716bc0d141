#pragma once
// What the analysis passes share: the input they read and the field size.
// Channel meanings of the field textures (kept by every producer and consumer):
//   maskField   RGBA16F  r mask, g small blur (sigma 2 texels), b large blur (sigma 12), a luma x alpha
//   motionField RGBA16F  r motion history, g raw motion, b luma, a 1
//   physField   RGBA16F  rg body velocity (uv/s), ba spring displacement (uv)
//   spring      RGBA16F  rg spring velocity (uv/s), b previous mask g, a previous mask a
//   revealField RGBA8    r fading trail of changed pixels, g raw change
#include <GL/glew.h>

namespace fields {

constexpr int kFieldWidth = 480;

// The unit every pass that may read the host's input texture reads its
// picture on (the main pass too): the frame keeps the input sampler there, so
// the host's texture is read the way every target is, whatever its own
// parameters say.
constexpr GLuint kHostInputUnit = 0;

// The picture every analysis pass reads on unit kHostInputUnit as `inputTexture`.
struct CurrentInput {
    GLuint texture = 0;
    float maxU = 1.0f, maxV = 1.0f;  // visible part of the host's input texture
};

struct FieldSize {
    int width = kFieldWidth;
    int height = 16;
    // 1/480 (0.0020833334f) for the usual width; narrower for very tall layers.
    float TexelX() const { return 1.0f / static_cast<float>(width); }
    float TexelY() const { return 1.0f / static_cast<float>(height); }
};

// What counts as inside the mask. The mask pass hands the value to the shader
// as a float, which rounds it; values outside these act as alpha.
enum class MaskMode { Alpha = 0, LumaKey = 1, WholePicture = 2 };
inline float MaskModeUniform(MaskMode mode) { return static_cast<float>(static_cast<int>(mode)); }

// The host parameters the analysis passes read, one member per parameter. The
// frame reads them once from the parameter store (pipeline/FrameSettings.cpp),
// where the parameter table supplies the defaults; no pass keeps its own.
struct FieldSettings {
    bool personScope;      // Scope is "Person", or the effect has no Scope
    float edgeSmooth;      // Edge_Smooth
    bool revealRequested;  // Motion_Mode on and Motion above the off threshold
    MaskMode maskMode;     // Mask_Source; "Full Frame" scope makes it the whole picture
    float lumaKey;         // Luma_Key
    float motionSens;      // Motion_Sens
    float motionDecay;     // Motion_Decay
    float inertia;         // Inertia
};

// Frames a temporal pass runs without history after its targets were made:
// the first draw has nothing to blend with, the second blends with that draw.
constexpr int kWarmUpFrames = 2;

// Format of every analysis-field target.
constexpr GLenum kFieldFormat = GL_RGBA16F;

// Warm-up gate shared by every temporal pass: history is valid once the
// counter has fallen below 1.
inline float WarmValue(int counter) { return counter < 1 ? 1.0f : 0.0f; }
inline void CountDown(int& counter) {
    if (counter > 0) --counter;
}

}  // namespace fields
