/*
 * Builds the fragment text of an effect's main-pass program from its body by plain string editing.
 * The body's entry point and coordinate name are renamed, and the body is placed between the
 * common library and the wrapper main. That whole span goes through SafeMathRewrite, after the
 * switch defines and the safe-math library. Variants for the default look and for leaving out the
 * volume shading put a define before all of this and reuse the same assembly.
 */
#include "shaders/EffectAssembly.h"

#include "shaders/GlslTexts.h"
#include "shaders/SafeMath.h"
#include "shaders/SharedConstants.h"

namespace shaders {

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = text.find(from);
    while (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
        // The search resumes after the inserted text, so a replacement that contains the searched
        // text cannot loop forever.
        pos = text.find(from, pos + to.size());
    }
}

void AppendDefine(std::string& out, std::string_view name, bool on) {
    out += "#define ";
    out += name;
    out += on ? " 1\n" : " 0\n";
}

}  // namespace

bool BodyDoesOwnInertia(std::string_view body) {
    return body.find("bodyVel") != std::string_view::npos || body.find("inertia") != std::string_view::npos;
}

std::string EditEffectBody(std::string_view body) {
    std::string edited(body);
    constexpr std::string_view kEntry = "void main()";
    const std::size_t entry = edited.find(kEntry);
    // Only the first match is renamed, and a body without an exact "void main()" is passed through
    // unchanged.
    if (entry != std::string::npos) edited.replace(entry, kEntry.size(), "void fxMainVyr()");
    ReplaceAll(edited, "i_uv", "fxUV");
    return edited;
}

std::string BuildDefineBlock(const EffectSwitches& switches) {
    std::string block;
    AppendDefine(block, "FX_GENERIC_INERTIA", switches.genericInertia);
    AppendDefine(block, "FX_MAKE_3D", switches.make3D);
    AppendDefine(block, "FX_MOTION_REVEAL", switches.motionReveal);
    block += shaders::SharedGlslDefines();
    block += "vec2 fxUV;\n";
    block += "vec2 fxUV0;\n";
    block += "uniform sampler2D revealField;\n";
    return block;
}

std::string AssembleEffectSource(std::string_view body, const EffectSwitches& switches) {
    std::string guarded = kGlsl_common;
    guarded += EditEffectBody(body);
    guarded += kGlsl_wrapper_main;

    // The define block comes first, so the switches and the shared globals exist before the
    // safe-math library and the rewritten code use them.
    std::string source = BuildDefineBlock(switches);
    source += kGlsl_safe_math;
    source += SafeMathRewrite(guarded);
    return source;
}

bool BodyShadesVolumeOnlyByParameter(std::string_view body) {
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        // A last line without a trailing newline is still checked, and an empty body yields true.
        if (end == std::string_view::npos) end = body.size();
        const std::string_view line = body.substr(start, end - start);
        if (line.find("vol3D") != std::string_view::npos && line.find("Volume_3D") == std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

std::string AssembleDefaultLookSource(std::string_view body, const EffectSwitches& switches, bool withoutVolume) {
    EffectSwitches lean = switches;
    // Only the 3D look and the reveal are forced off on a copy, so the caller's switches stay
    // unchanged and genericInertia is kept.
    lean.make3D = false;
    lean.motionReveal = false;
    // The optional define comes before the define block, ahead of all the assembled text.
    std::string source = withoutVolume ? "#define FX_WITHOUT_VOLUME_3D\n" : "";
    source += AssembleEffectSource(body, lean);
    return source;
}

std::string AssembleWithoutVolumeSource(std::string_view body, const EffectSwitches& switches) {
    return "#define FX_WITHOUT_VOLUME_3D\n" + AssembleEffectSource(body, switches);
}

}  // namespace shaders
