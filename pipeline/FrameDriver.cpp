// The frame, in order: input checks, field allocation, render size, then the
// pass groups of perf/PassGroups.h in their order.
#include <algorithm>
#include <optional>
#include <string>

#include "debris/MaterialTable.h"
#include "perf/PassTimers.h"
#include "pipeline/FXBase.h"
#include "pipeline/FrameClock.h"
#include "pipeline/FrameSettings.h"
#include "pipeline/TargetSizing.h"

using perf::PassGroup;

// The record is cleared at the start of each frame's stab group, so it lists exactly the groups
// begun this frame, including those that run no pass.
void FXBase::BeginGroup(PassGroup group) {
    ranGroups_.Add(group);
    perf::PassTimers::Mark(group);
}

// Returns false without drawing only when the GL state is absent or the fields cannot be made. It
// returns true otherwise, even when the main variant was not built.
bool FXBase::Render(const ffgl::ProcessOpenGLStruct& frame) {
    // QuickEffect has checked the input: it is there, with a size.
    const ffgl::FFGLTextureStruct& input = *frame.inputTextures[0];

    if (!gpu_) return false;
    pipeline::GpuState& gpu = *gpu_;
    const protocol::Viewport& recorded = RecordedViewport();
    // AllocateFields keeps the current field targets when this size matches theirs and all of them
    // are complete, so a steady viewport re-creates nothing.
    const fields::FieldSize field =
        pipeline::FieldSizeForViewport(recorded.width, recorded.height, fields::MaxFieldSide(MaxTargetSide()));
    if (!AllocateFields(field)) {
        // The message is built inside a lambda, so its string work happens only if ReportFailure
        // calls it.
        ReportFailure(protocol::FailureCause::TargetRefused, [&] {
            return "frame refused: the analysis fields (" + std::to_string(field.width) + "x" +
                   std::to_string(field.height) + ") could not be made; this context allows " +
                   std::to_string(MaxTargetSide()) + " pixels per side";
        });
        return false;
    }

    const pipeline::FrameSettings settings = pipeline::ReadFrameSettings(Parameters());
    // Hosts hand over textures with filters and wrap modes of their own; the
    // input is read like every target instead, and the host's texture keeps
    // its parameters. The frame's state guard unbinds the sampler at the end.
    fxgl::BindSampler(fields::kHostInputUnit, gpu.inputSampler.Id());

    // The host's viewport is copied before any pass runs. The field passes change the viewport,
    // and the copy restores it for AfterFields and the blit and is handed to the debris.
    GLint hostViewport[4];
    std::copy(HostViewport(), HostViewport() + 4, hostViewport);
    const int vw = hostViewport[2], vh = hostViewport[3];

    perf_.Begin();

    const float scale = pipeline::RenderScale(settings.hasRenderScale, settings.renderScale, vw, vh);
    const pipeline::Size renderSize = pipeline::RenderSize(vw, vh, scale);
    // A scale at or above kScaledBelow counts as full size, and the main pass then draws straight
    // to the host.
    const bool scaled = scale < pipeline::kScaledBelow;
    lastRenderScale_ = scale;
    lastRenderWidth_ = renderSize.width;
    lastRenderHeight_ = renderSize.height;

    // The picture may fill only part of the hardware texture. For example, 1920 of 2048 texels
    // gives a maxU of 0.9375.
    const float maxU = static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth);
    const float maxV = static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight);

    // --- stab
    ranGroups_.Clear();
    perf::PassTimers::BeginFrame(gpu.passQueries);
    BeginGroup(PassGroup::Stab);
    fields::HostInputSize hostInput{input.Handle, static_cast<int>(input.HardwareWidth),
                                    static_cast<int>(input.HardwareHeight)};
    // From here on every pass reads the texture that stabilisation returns rather than the host's
    // handle.
    const GLuint currentInput = gpu.stabilisation.Run(gpu.quad, hostInput, scaled, renderSize.width, renderSize.height,
                                                      motionControlsOwned_, settings, frameInterval_);

    // --- fields
    BeginGroup(PassGroup::Fields);
    const fields::CurrentInput fieldInput{currentInput, maxU, maxV};
    gpu.mask.Run(gpu.quad, fieldInput, gpu.fieldSize, settings, frameInterval_);
    // The motion field feeds the debris and bodies that read it; a frame with
    // neither leaves the pass out.
    const pipeline::MainVariant variant = FrameVariant();
    if (motionFieldFlag_) {
        if (settings.DebrisOn() || gpu.main.ReadsMotion(variant))
            gpu.motion.Run(gpu.quad, fieldInput, gpu.fieldSize, settings, frameInterval_);
        else
            gpu.motion.Skip();
    }
    // The step is updated after the stabilisation, mask and motion passes, so they advance by the
    // previous frame's interval, while physics and debris use this frame's.
    frameInterval_ = pipeline::NextFrameInterval(HostTime(), lastHostTime_);
    gpu.physics.Run(gpu.quad, gpu.mask.targets.smoothed.Latest().TextureId(), gpu.fieldSize, frameInterval_,
                    settings.inertia);
    // AfterFields is promised the host's viewport, which the field passes left changed.
    fxgl::SetViewport(hostViewport);
    AfterFields();

    // --- hist, pre, state: no pass of this plug-in runs here.
    BeginGroup(PassGroup::Hist);
    BeginGroup(PassGroup::Pre);
    BeginGroup(PassGroup::State);

    // --- main
    BeginGroup(PassGroup::Main);
    // When the debris targets cannot be made, the frame draws without debris rather than failing.
    const bool debrisFrame = settings.DebrisOn() && debris::EnsureDebrisTargets(gpu.debris.targets, renderSize.width,
                                                                                renderSize.height, hostViewport);
    // Debris takes precedence over the scaled target. If the scaled target cannot be made, the
    // main pass draws at full size into the host framebuffer.
    MainTarget target = MainTarget::Host;
    if (debrisFrame)
        target = MainTarget::Debris;
    else if (scaled && gpu.blit.Ensure(renderSize.width, renderSize.height))
        target = MainTarget::Scaled;
    lastMainTarget_ = target;
    const fxgl::RenderTarget* destination = target == MainTarget::Debris   ? &gpu.debris.targets.capture
                                            : target == MainTarget::Scaled ? &gpu.blit.scaled
                                                                           : nullptr;
    RunMainPass(variant, destination, MainInputs(fieldInput));

    // --- blit
    BeginGroup(PassGroup::Blit);
    if (target == MainTarget::Scaled) gpu.blit.Run(gpu.quad, hostViewport);

    // --- debris
    BeginGroup(PassGroup::Debris);
    if (debrisFrame) {
        debris::DebrisFrame pieces;
        pieces.physicsField = gpu.physics.targets.physics.Latest().TextureId();
        pieces.maskField = gpu.mask.targets.smoothed.Latest().TextureId();
        // Without a motion field, the mask is bound in its place and useMotion tells the debris
        // not to read it as motion.
        pieces.motionField = motionFieldFlag_ ? gpu.motion.targets.field.Latest().TextureId() : pieces.maskField;
        pieces.useMotion = motionFieldFlag_;
        pieces.dtSec = frameInterval_;
        pieces.settings = settings;
        pieces.inertia = settings.inertia;
        pieces.materialRow = debris::SelectMaterialRow(settings.material, defaultMaterial_);
        for (int i = 0; i < 4; ++i) pieces.hostViewport[i] = hostViewport[i];
        gpu.debris.Run(gpu.quad, pieces, debrisClock_);
    }

    perf::PassTimers::Collect();
    perf_.End(vw, vh, scale);
    return true;
}

// Motion and reveal stay at their defaults unless this effect has them, and Prepare then empties
// the units the program reads.
pipeline::MainTextures FXBase::MainInputs(const fields::CurrentInput& input) const {
    pipeline::MainTextures t;
    t.input = input.texture;
    t.maxU = input.maxU;
    t.maxV = input.maxV;
    t.mask = gpu_->mask.targets.smoothed.Latest().TextureId();
    t.physics = gpu_->physics.targets.physics.Latest().TextureId();
    if (motionFieldFlag_) t.motion = gpu_->motion.targets.field.Latest().TextureId();
    if (motionControlsOwned_) t.reveal = &gpu_->stabilisation.targets.reveal.Latest();
    return t;
}

bool FXBase::RunMainPass(pipeline::MainVariant v, const fxgl::RenderTarget* destination,
                         const pipeline::MainTextures& textures) {
    pipeline::GpuState& gpu = *gpu_;
    // An unbuilt variant binds and draws nothing.
    if (!gpu.main.Has(v)) return false;
    std::optional<fxgl::ScopedTargetBinding> bind;
    // The binding lives only for this call. Only an offscreen destination is resized and cleared,
    // while the host framebuffer is drawn over as it stands.
    if (destination != nullptr) {
        bind.emplace(*destination);
        fxgl::SetViewport(0, 0, destination->Width(), destination->Height());
        fxgl::ClearToTransparent();
    }

    // A phase that falls back by more than half a bar means a new bar began.
    const float phase = BarPhase();
    // Example: the previous phase is 0.95 and the current one is 0.02. Since 0.45 > 0.02, bars_
    // goes up by one, and beatClock keeps rising across the bar line.
    if (previousBarPhase_ - 0.5f > phase) bars_ += 1.0f;
    previousBarPhase_ = phase;

    pipeline::MainUniforms values;
    values.time = Clock().time;
    values.deltaTime = Clock().deltaTime;
    values.frame = Clock().frame;
    const protocol::Viewport& recorded = RecordedViewport();
    // The resolution is the size actually drawn into: the reduced or debris target, or else the
    // recorded viewport.
    values.width = static_cast<float>(destination != nullptr ? destination->Width() : recorded.width);
    values.height = static_cast<float>(destination != nullptr ? destination->Height() : recorded.height);
    values.bpm = Bpm();
    values.phase = phase;
    values.beatClock = bars_ + phase;
    values.fieldTexelX = gpu.fieldSize.TexelX();
    values.fieldTexelY = gpu.fieldSize.TexelY();
    gpu.main.Prepare(v, values, Parameters(), textures);

    BeforeDraw();
    gpu.quad.Draw();
    AfterDraw();
    return true;
}
