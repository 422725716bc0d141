// The frame, in order: input checks, field allocation, render size, then the
// eight pass groups (stab, fields, hist, pre, state, main, blit, debris).
#include <algorithm>
#include <string>

#include "debris/MaterialTable.h"
#include "perf/PassTimers.h"
#include "pipeline/FXBase.h"
#include "pipeline/FrameSettings.h"
#include "pipeline/TargetSizing.h"

namespace {

enum PassGroup { kStab, kFields, kHist, kPre, kState, kMain, kBlit, kDebris };

}  // namespace

bool FXBase::Render(const ffgl::ProcessOpenGLStruct& frame) {
    // QuickEffect has checked the input: it is there, with a size.
    const ffgl::FFGLTextureStruct& input = *frame.inputTextures[0];

    const protocol::Viewport& recorded = RecordedViewport();
    const pipeline::Size field = pipeline::FieldSize(recorded.width, recorded.height, fields::MaxFieldSide(MaxTargetSide()));
    if (!AllocateFields(field.width, field.height)) {
        ReportFailure(protocol::FailureCause::TargetRefused, [&] {
            return "frame refused: the analysis fields (" + std::to_string(field.width) + "x" +
                   std::to_string(field.height) + ") could not be made; this context allows " +
                   std::to_string(MaxTargetSide()) + " pixels per side";
        });
        return false;
    }

    const pipeline::FrameSettings settings = pipeline::ReadFrameSettings(Parameters());

    GLint hostViewport[4];
    std::copy(HostViewport(), HostViewport() + 4, hostViewport);
    const int vw = hostViewport[2], vh = hostViewport[3];

    perf_.Begin();

    const float scale = pipeline::RenderScale(settings.hasRenderScale, settings.renderScale, vw, vh);
    const pipeline::Size renderSize = pipeline::RenderSize(vw, vh, scale);
    const bool scaled = scale < pipeline::kScaledBelow;
    lastRenderScale_ = scale;
    lastRenderWidth_ = renderSize.width;
    lastRenderHeight_ = renderSize.height;

    const float maxU = static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth);
    const float maxV = static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight);

    // --- stab
    PassTimers::BeginFrame(passQueries_);
    PassTimers::Mark(kStab);
    fields::StabilisationDecision decision;
    decision.edgeSmooth = settings.edgeSmooth;
    decision.reveal = motionControlsOwned_ && settings.revealRequested;
    decision.personScope = settings.personScope;
    decision.motionSens = settings.stabMotionSens;
    decision.motionDecay = settings.stabMotionDecay;
    decision.previousDtSec = frameInterval_;
    fields::HostInputSize hostInput{input.Handle, static_cast<int>(input.HardwareWidth),
                                    static_cast<int>(input.HardwareHeight)};
    const GLuint currentInput =
        fields::RunStabilisation(stabilisationProgram_, revealProgram_, Quad(), hostInput, scaled, renderSize.width,
                                 renderSize.height, motionControlsOwned_, decision, stabilisation_);

    // --- fields
    PassTimers::Mark(kFields);
    const fields::CurrentInput fieldInput{currentInput, maxU, maxV};
    fields::MaskFieldSettings maskSettings;
    maskSettings.maskMode = fields::MaskModeUniform(settings.maskMode);
    maskSettings.lumaKey = settings.lumaKey;
    maskSettings.edgeSmooth = settings.edgeSmooth;
    maskSettings.previousDtSec = frameInterval_;
    fields::RunMaskField(maskProgram_, blurProgram_, fieldSmoothingProgram_, Quad(), fieldInput, fieldSize_,
                         maskSettings, maskField_.raw, maskField_.scratch, maskField_.smoothed, maskField_.warm);
    if (motionFieldFlag_) {
        fields::MotionSettings motion;
        motion.sens = settings.motionSens;
        motion.decay = settings.motionDecay;
        motion.previousDtSec = frameInterval_;
        fields::RunMotionField(motionProgram_, Quad(), fieldInput, fieldSize_, motion, motionField_.field,
                               motionField_.warm);
    }
    frameInterval_ = pipeline::NextFrameInterval(HostTime(), lastHostTime_);
    fields::RunPhysicsField(physicsProgram_, Quad(), maskField_.smoothed.Latest().TextureId(), fieldSize_,
                            frameInterval_, settings.inertia, physicsField_.physics, physicsField_.spring,
                            physicsField_.targets, physicsField_.warm);
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    AfterFields();

    // --- hist, pre, state: no pass of this plug-in runs here.
    PassTimers::Mark(kHist);
    PassTimers::Mark(kPre);
    PassTimers::Mark(kState);

    // --- main
    PassTimers::Mark(kMain);
    const bool debrisFrame = settings.DebrisOn() &&
                             debris::EnsureDebrisTargets(debris_, renderSize.width, renderSize.height, hostViewport);
    MainTarget target = MainTarget::Host;
    if (debrisFrame)
        target = MainTarget::Debris;
    else if (scaled && scaledOutput_.Ensure(renderSize.width, renderSize.height))
        target = MainTarget::Scaled;
    lastMainTarget_ = target;
    RunMainPass(target, fieldInput);

    // --- blit
    PassTimers::Mark(kBlit);
    if (target == MainTarget::Scaled) RunBlit(hostViewport);

    // --- debris
    PassTimers::Mark(kDebris);
    if (debrisFrame) {
        debris::DebrisFrame pieces;
        pieces.physicsField = physicsField_.physics.Latest().TextureId();
        pieces.maskField = maskField_.smoothed.Latest().TextureId();
        pieces.motionField = motionFieldFlag_ ? motionField_.field.Latest().TextureId() : pieces.maskField;
        pieces.useMotion = motionFieldFlag_;
        pieces.dtSec = frameInterval_;
        pieces.amount = settings.debrisAmount;
        pieces.inertia = settings.inertia;
        pieces.collide = settings.collide;
        pieces.ground = settings.ground;
        pieces.materialRow = debris::SelectMaterialRow(settings.material, defaultMaterial_);
        for (int i = 0; i < 4; ++i) pieces.hostViewport[i] = hostViewport[i];
        debris::RunDebris(debrisSimProgram_, atlasProgram_, debrisRenderProgram_, Quad(), pieces, debris_);
    }

    PassTimers::Collect();
    perf_.End(vw, vh, scale);
    return true;
}
