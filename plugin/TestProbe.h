#pragma once
// Test-only window into a live instance, exported only by the testing build of
// the plug-in (never by the shipped module). Tests look these functions up in
// the module the headless host loaded and pass the instance handle the
// host got from GL instantiation. The GL context must be current.
#include <cstdint>

extern "C" {

struct FxProbeSnapshot {
    int fieldWidth, fieldHeight;
    int fieldWarm, motionWarm, physicsWarm;
    double lastHostTime;
    float frameInterval;
    int stabWidth, stabHeight, stabCounter, revealCounter, stabActive, revealActive;
    int scaledWidth, scaledHeight;
    float bars, previousBarPhase;
    float renderScale;
    int renderWidth, renderHeight;
    int mainTarget;  // 0 host framebuffer, 1 scaled output, 2 debris capture
    int debrisCaptureWidth, debrisCaptureHeight, debrisCurrent;
    uint32_t debrisFrameCounter;
    float debrisClock;
    int defaultMaterial;  // a row of the material table, not an option value
    int motionFieldFlag, motionControlsOwned;
    int glLoaderInitCount;
    float resolution[2];  // the main-pass program's `resolution` as last set
    float beatClock;      // the main-pass program's `beatClock` as last set
    int mainVariant;      // the main-pass program the last frame ran: 0 full, 1 default look, 2 without volume
    int passGroupCount;   // how many pass groups the last frame began
    int passGroups[8];    // those groups (perf::PassGroup values) in the order it began them
};

// Fills `out`; returns 0 on success.
typedef int (*FxProbeStateFunc)(void* instance, FxProbeSnapshot* out);

// Reads a float uniform of the main-pass program as last set (e.g. "time").
// Returns 0 on success, -1 when the program has no such active uniform.
typedef int (*FxProbeUniformFunc)(void* instance, const char* uniform, float* value);

// Reads a target back as RGBA floats (rows bottom-up). Names: "field.raw",
// "field.scratch", "field" (latest smoothed), "field.previous", "motion",
// "physics", "spring", "stab", "stab.previous", "reveal", "scaled",
// "debris.capture", "debris.s0" .. "debris.s3" and "debris.atlas" (current
// copies). Returns 0 on success, -1 for an unknown or missing target, -2 when
// `capacityFloats` is too small; width and height are always filled when known.
typedef int (*FxProbeReadFunc)(void* instance, const char* target, float* rgba, int capacityFloats, int* width,
                               int* height);

// Overwrites a target with RGBA floats (rows bottom-up, its full size), to seed
// state in tests (e.g. "debris.s0" .. "debris.s3"). Returns 0 on success.
typedef int (*FxProbeWriteFunc)(void* instance, const char* target, const float* rgba, int width, int height);

// Draws the main-pass program once, nothing around it, into the framebuffer
// and viewport bound now, with the fields and clock the last frame left and
// `input` (the host's picture, `width` x `height` of a texture of
// `hardwareWidth` x `hardwareHeight`) as the current input. `variant`: 0 the
// full program, 1 the default-look program, 2 the full program without the
// volume shading, -1 the one the last frame ran.
// Leaves the host's default state. Returns 0, or -1 when that variant or a
// field is missing.
typedef int (*FxProbeDrawMainFunc)(void* instance, int variant, unsigned input, int width, int height,
                                   int hardwareWidth, int hardwareHeight);
}
