// Compiled only into the testing build of the plug-in.
#include "plugin/TestProbe.h"

#include <string_view>

#include "gl/GlLoader.h"
#include "gl/GlStateGuard.h"
#include "pipeline/FXBase.h"

#ifdef _WIN32
// C linkage and default visibility let a harness look the probe functions up by name in the loaded
// library.
#define FX_PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define FX_PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Its static members read FXBase's members directly (gpu_, the clocks, the last render sizes, the
// pass groups) and back the exported probe functions below.
struct FxTestAccess {
    static void Fill(FXBase& fx, FxProbeSnapshot& s) {
        // Resetting first means an instance without GPU state reports zeros for every GPU field
        // rather than whatever the caller's buffer held.
        s = FxProbeSnapshot{};
        if (fx.gpu_) {
            const pipeline::GpuState& gpu = *fx.gpu_;
            s.fieldWidth = gpu.fieldSize.width;
            s.fieldHeight = gpu.fieldSize.height;
            s.fieldWarm = gpu.mask.targets.warm;
            s.motionWarm = gpu.motion.targets.warm;
            s.physicsWarm = gpu.physics.targets.warm;
            const fields::StabilisationState& stab = gpu.stabilisation.targets;
            s.stabWidth = stab.width;
            s.stabHeight = stab.height;
            s.stabCounter = stab.stabCounter;
            s.revealCounter = stab.revealCounter;
            s.stabActive = stab.stabActive;
            s.revealActive = stab.revealActive;
            s.scaledWidth = gpu.blit.width;
            s.scaledHeight = gpu.blit.height;
            s.debrisCaptureWidth = gpu.debris.targets.captureWidth;
            s.debrisCaptureHeight = gpu.debris.targets.captureHeight;
        }
        // The clocks, the last render size and scale, and the debris clock are copied whether or
        // not GPU state exists.
        s.lastHostTime = fx.lastHostTime_;
        s.frameInterval = fx.frameInterval_;
        s.bars = fx.bars_;
        s.previousBarPhase = fx.previousBarPhase_;
        s.renderScale = fx.lastRenderScale_;
        s.renderWidth = fx.lastRenderWidth_;
        s.renderHeight = fx.lastRenderHeight_;
        s.mainTarget = static_cast<int>(fx.lastMainTarget_);
        s.debrisCurrent = fx.debrisClock_.current;
        s.debrisFrameCounter = fx.debrisClock_.frameCounter;
        s.debrisClock = fx.debrisClock_.clockSec;
        s.defaultMaterial = static_cast<int>(fx.defaultMaterial_);
        s.motionFieldFlag = fx.motionFieldFlag_;
        s.motionControlsOwned = fx.motionControlsOwned_;
        s.glLoaderInitCount = fxgl::GlLoaderInitCount();
        // Without GPU state the variant reads 0, the full program.
        s.mainVariant = fx.gpu_ ? static_cast<int>(fx.gpu_->main.Current()) : 0;
        // The build stops unless the snapshot's array holds exactly perf::kPassGroupCount entries,
        // which the copy below writes into.
        static_assert(sizeof(s.passGroups) / sizeof(s.passGroups[0]) == perf::kPassGroupCount);
        s.passGroupCount = fx.ranGroups_.count;
        for (int i = 0; i < fx.ranGroups_.count; ++i) s.passGroups[i] = static_cast<int>(fx.ranGroups_.ran[i]);
        // A uniform no shader reads is optimised away and keeps the zero.
        MainUniform(fx, "resolution", s.resolution);
        // resolution is passed without & and so decays as an array, beatClock by address; a failed
        // lookup is ignored and leaves the zero from the reset.
        MainUniform(fx, "beatClock", &s.beatClock);
    }

    // A float uniform (or vector) of the main program as last set; false when
    // the program or that active uniform does not exist.
    static bool MainUniform(FXBase& fx, const char* name, float* value) {
        if (!fx.gpu_) return false;
        // The variant that drew last is the one whose uniform values were set most recently.
        const fxgl::Program& main = fx.gpu_->main.CurrentProgram();
        const GLint location = main.Exists() ? main.Location(name) : -1;
        if (location < 0) return false;
        // glGetUniformfv writes as many floats as the uniform's type holds, so `value` needs room
        // for the whole vector.
        glGetUniformfv(main.Id(), location, value);
        return true;
    }

    // Draws the main pass once outside a host frame, with a chosen variant or -1 for the current
    // one; 0 on success, -1 otherwise.
    static int DrawMain(FXBase& fx, int variant, const ffgl::FFGLTextureStruct& input) {
        // The main pass reads the field targets, so an incomplete set refuses the draw.
        if (!fx.FieldTargetsComplete()) return -1;
        GLint draw = 0;
        // The guard is given the framebuffer bound now, so that is the framebuffer the state
        // returns to after the draw.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        fxgl::GlStateGuard restore(static_cast<GLuint>(draw));
        const pipeline::MainVariant v =
            variant < 0 ? fx.gpu_->main.Current() : static_cast<pipeline::MainVariant>(variant);
        // Visible fraction of the input: 1280x720 in a 2048x1024 texture gives maxU 0.625 and maxV
        // about 0.703; FxProbeDrawMain has already refused zero hardware sizes.
        const fields::CurrentInput current{input.Handle,
                                           static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
                                           static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight)};
        return fx.RunMainPass(v, nullptr, fx.MainInputs(current)) ? 0 : -1;
    }

    // The target called `name`, when it exists now; null otherwise.
    static const fxgl::RenderTarget* Find(FXBase& fx, const char* name) {
        // Named can return a target object that has not been created, such as `scaled` while it is
        // 0 x 0, so Exists filters those out.
        const fxgl::RenderTarget* target = Named(fx, name);
        return target != nullptr && target->Exists() ? target : nullptr;
    }

    // Maps a probe name to the target object whether or not it exists yet; null for an unknown
    // name or when there is no GPU state.
    static const fxgl::RenderTarget* Named(FXBase& fx, const char* name) {
        // Each name maps onto the pass object that owns the target.
        if (!fx.gpu_) return nullptr;
        const pipeline::GpuState& gpu = *fx.gpu_;
        const std::string_view n(name);
        const fields::MaskFieldState& mask = gpu.mask.targets;
        const fields::StabilisationState& stab = gpu.stabilisation.targets;
        const debris::DebrisState& d = gpu.debris.targets;
        // The debris atlas and stage targets are indexed by the debris clock's current slot, so
        // those names read the slot it points at now.
        const int current = fx.debrisClock_.current;
        if (n == "field.raw") return &mask.raw;
        if (n == "field.scratch") return &mask.scratch;
        // `field` is the newest entry of the smoothed history and `field.previous` the one before
        // it.
        if (n == "field") return &mask.smoothed.Latest();
        if (n == "field.previous") return &mask.smoothed.Previous();
        if (n == "motion") return &gpu.motion.targets.field.Latest();
        if (n == "physics") return &gpu.physics.targets.physics.Latest();
        if (n == "spring") return &gpu.physics.targets.spring.Latest();
        if (n == "stab") return &stab.stabilised.Latest();
        if (n == "stab.previous") return &stab.stabilised.Previous();
        if (n == "reveal") return &stab.reveal.Latest();
        if (n == "scaled") return &gpu.blit.scaled;
        if (n == "debris.capture") return &d.capture;
        if (n == "debris.atlas") return &d.atlas[current];
        // Matches only debris.s0 to debris.s3: nine characters, the prefix debris.s, then one
        // digit that indexes the stage.
        if (n.size() == 9 && n.substr(0, 8) == "debris.s" && n[8] >= '0' && n[8] <= '3')
            return &d.stages[n[8] - '0'][current];
        return nullptr;
    }
};

namespace {

// The handle points at the PluginInstance base, so the cast goes through that type before it goes
// down to FXBase, which keeps the pointer adjustment correct.
FXBase* AsEffect(void* instance) { return static_cast<FXBase*>(static_cast<protocol::PluginInstance*>(instance)); }

}  // namespace

// -1 for a null instance or output, otherwise 0 after the snapshot is filled.
FX_PROBE_EXPORT int FxProbeState(void* instance, FxProbeSnapshot* out) {
    if (instance == nullptr || out == nullptr) return -1;
    FxTestAccess::Fill(*AsEffect(instance), *out);
    return 0;
}

// Reads a uniform of the current main variant; -1 when any pointer is null or the uniform is not
// active.
FX_PROBE_EXPORT int FxProbeUniform(void* instance, const char* uniform, float* value) {
    if (instance == nullptr || uniform == nullptr || value == nullptr) return -1;
    return FxTestAccess::MainUniform(*AsEffect(instance), uniform, value) ? 0 : -1;
}

FX_PROBE_EXPORT int FxProbeRead(void* instance, const char* target, float* rgba, int capacityFloats, int* width,
                                int* height) {
    if (instance == nullptr || target == nullptr) return -1;
    const fxgl::RenderTarget* t = FxTestAccess::Find(*AsEffect(instance), target);
    if (t == nullptr) return -1;
    if (width != nullptr) *width = t->Width();
    if (height != nullptr) *height = t->Height();
    // The size is reported before this check, so a caller can pass a null rgba to learn the size
    // and then call again; -2 marks that case. A 480x270 target needs 518,400 floats.
    if (rgba == nullptr || capacityFloats < t->Width() * t->Height() * 4) return -2;
    // Scope guard around the bind and the read, so the binding state is put back afterwards.
    fxgl::GlStateGuard call;
    fxgl::ScopedTargetBinding bind(*t);
    glReadPixels(0, 0, t->Width(), t->Height(), GL_RGBA, GL_FLOAT, rgba);
    return 0;
}

FX_PROBE_EXPORT int FxProbeWrite(void* instance, const char* target, const float* rgba, int width, int height) {
    if (instance == nullptr || target == nullptr || rgba == nullptr) return -1;
    const fxgl::RenderTarget* t = FxTestAccess::Find(*AsEffect(instance), target);
    // The size must match exactly, because glTexSubImage2D only replaces texels inside the
    // existing texture.
    if (t == nullptr || t->Width() != width || t->Height() != height) return -1;
    fxgl::GlStateGuard call;
    // The target's texture is bound on unit 0 for the upload; the guard gives back the previous
    // binding.
    fxgl::BindTexture(0, t->TextureId());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, rgba);
    return 0;
}

FX_PROBE_EXPORT int FxProbeDrawMain(void* instance, int variant, unsigned input, int width, int height,
                                    int hardwareWidth, int hardwareHeight) {
    // Every size must be positive because DrawMain divides by the hardware sizes; the variant runs
    // from -1 (current) to the last built-in variant.
    if (instance == nullptr || variant < -1 || variant >= pipeline::kMainVariants || width <= 0 || height <= 0 ||
        hardwareWidth <= 0 || hardwareHeight <= 0)
        return -1;
    // Zero-initialised, so any field not set below stays 0.
    ffgl::FFGLTextureStruct texture{};
    texture.Width = static_cast<uint32_t>(width);
    texture.Height = static_cast<uint32_t>(height);
    texture.HardwareWidth = static_cast<uint32_t>(hardwareWidth);
    texture.HardwareHeight = static_cast<uint32_t>(hardwareHeight);
    texture.Handle = input;
    return FxTestAccess::DrawMain(*AsEffect(instance), variant, texture);
}
