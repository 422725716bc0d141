#pragma once

#include <string>
#include <string_view>

namespace shaders {

// Turns an effect body into the fragment code of its main-pass program.
// Pure text, done once per instance at construction; no GL.

// The three preprocessor switches of the wrapper main, written as 0 or 1.
struct EffectSwitches {
    bool genericInertia;  // FX_GENERIC_INERTIA: the wrapper rides the body with inertia
    bool make3D;          // FX_MAKE_3D: the wrapper applies the studio 3D look
    bool motionReveal;    // FX_MOTION_REVEAL: the wrapper shows the effect only where it moves
};

// True when the unedited body reads the physics field itself ("bodyVel") or
// mentions "inertia" anywhere, comments included: such a body handles its
// own inertia and must not get the generic one on top.
bool BodyDoesOwnInertia(std::string_view body);

// Renames the first exact "void main()" to "void fxMainVyr()" so the wrapper
// main can call it, then replaces every "i_uv" with "fxUV" (plain substring,
// no word boundaries) so the body reads the displaced coordinate.
std::string EditEffectBody(std::string_view body);

// The switch defines and the globals the wrapper shares with the body.
std::string BuildDefineBlock(const EffectSwitches& switches);

// Define block + safe-math library + SafeMathRewrite(common library +
// edited body + wrapper main). The safe-math library is never rewritten:
// its definitions must call the real built-ins.
std::string AssembleEffectSource(std::string_view body, const EffectSwitches& switches);

// True when every line of the body that mentions vol3D also names the
// Volume_3D parameter: the volume shading is then off whenever that parameter
// is, and the default-look program may leave it out.
bool BodyShadesVolumeOnlyByParameter(std::string_view body);

// The default look's program text: the same body without the studio 3D look
// and the motion reveal and, when `withoutVolume`, with vol3D returning its
// colour unchanged. It draws what the full program draws while Studio_3D and
// the reveal are off (and Volume_3D too, when left out).
std::string AssembleDefaultLookSource(std::string_view body, const EffectSwitches& switches, bool withoutVolume);

// The full program's text with vol3D returning its colour unchanged: it draws
// what the full program draws while Volume_3D is off.
std::string AssembleWithoutVolumeSource(std::string_view body, const EffectSwitches& switches);

}  // namespace shaders
