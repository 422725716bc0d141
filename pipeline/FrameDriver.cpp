// The frame, in order: input checks, field allocation, render size, then the
// eight pass groups (stab, fields, hist, pre, state, main, blit, debris).
#include "debris/MaterialTable.h"
#include "perf/PassTimers.h"
#include "pipeline/FXBase.h"
#include "pipeline/ParameterNames.h"
#include "pipeline/TargetSizing.h"

namespace {

enum PassGroup { kStab, kFields, kHist, kPre, kState, kMain, kBlit, kDebris };

}  // namespace

bool FXBase::Render(const ffgl::ProcessOpenGLStruct& frame) {
    if (frame.numInputTextures < 1 || frame.inputTextures == nullptr || frame.inputTextures[0] == nullptr)
        return false;
    const ffgl::FFGLTextureStruct& input = *frame.inputTextures[0];
    // A texture without size would make maxUV a division by zero.
    if (input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 || input.HardwareHeight == 0) return false;

    const protocol::Viewport& recorded = RecordedViewport();
    const pipeline::Size field = pipeline::FieldSize(recorded.width, recorded.height, MaxTargetSide());
    if (!AllocateFields(field.width, field.height)) return false;

    const protocol::ParameterStore& store = Parameters();
    fields::MaskFieldSettings maskSettings;
    maskSettings.maskMode = store.ValueOr(params::kMaskSource, 0.0f);
    const protocol::Parameter* scope = store.Lookup(params::kScope);
    if (scope != nullptr && scope->value < 0.5f) maskSettings.maskMode = 2.0f;
    maskSettings.lumaKey = store.ValueOr(params::kLumaKey, 0.12f);

    GLint hostViewport[4];
    glGetIntegerv(GL_VIEWPORT, hostViewport);
    const int vw = hostViewport[2], vh = hostViewport[3];

    perf_.Begin();

    const protocol::Parameter* renderScaleParam = store.Lookup(params::kRenderScale);
    const float scale = pipeline::RenderScale(renderScaleParam != nullptr,
                                              renderScaleParam != nullptr ? renderScaleParam->value : 0.0f, vw, vh);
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
    decision.edgeSmooth = store.ValueOr(params::kEdgeSmooth, 0.8f);
    if (motionControlsOwned_) {
        decision.reveal = store.ValueOr(params::kMotionMode, 0.0f) > 0.5f && store.ValueOr(params::kMotion, 1.0f) > 0.001f;
    }
    decision.personScope = scope == nullptr || scope->value >= 0.5f;
    decision.motionSens = store.ValueOr(params::kMotionSens, 0.6f);
    decision.motionDecay = store.ValueOr(params::kMotionDecay, 0.92f);
    decision.previousDtSec = frameInterval_;
    fields::HostInputSize hostInput{input.Handle, static_cast<int>(input.HardwareWidth),
                                    static_cast<int>(input.HardwareHeight)};
    const GLuint currentInput =
        fields::RunStabilisation(stabilisationProgram_, revealProgram_, Quad(), hostInput, scaled, renderSize.width,
                                 renderSize.height, motionControlsOwned_, decision, stabilisation_);

    // --- fields
    PassTimers::Mark(kFields);
    const fields::CurrentInput fieldInput{currentInput, maxU, maxV};
    maskSettings.edgeSmooth = decision.edgeSmooth;
    maskSettings.previousDtSec = frameInterval_;
    fields::RunMaskField(maskProgram_, blurProgram_, fieldSmoothingProgram_, Quad(), fieldInput, fieldSize_,
                         maskSettings, rawField_, fieldScratch_, smoothedField_, fieldWarm_);
    if (motionFieldFlag_) {
        fields::MotionSettings motion;
        motion.sens = store.ValueOr(params::kMotionSens, 0.5f);
        motion.decay = store.ValueOr(params::kMotionDecay, 0.9f);
        motion.previousDtSec = frameInterval_;
        fields::RunMotionField(motionProgram_, Quad(), fieldInput, fieldSize_, motion, motionField_, motionWarm_);
    }
    frameInterval_ = pipeline::NextFrameInterval(HostTime(), lastHostTime_);
    const float inertia = store.ValueOr(params::kInertia, 1.0f);
    fields::RunPhysicsField(physicsProgram_, Quad(), smoothedField_.Latest().TextureId(), fieldSize_, frameInterval_,
                            inertia, physics_, spring_, physicsWarm_);
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    AfterFields();

    // --- hist, pre, state: no pass of this plug-in runs here.
    PassTimers::Mark(kHist);
    PassTimers::Mark(kPre);
    PassTimers::Mark(kState);

    // --- main
    PassTimers::Mark(kMain);
    const float material = store.ValueOr(params::kMaterial, 0.0f);
    const float amount = store.ValueOr(params::kDebris, 0.0f);
    const bool debrisFrame = pipeline::RoundHalfAway(material) != 0 && amount > 0.001f &&
                             debris::EnsureDebrisTargets(debris_, renderSize.width, renderSize.height, hostViewport);
    MainTarget target = MainTarget::Host;
    if (debrisFrame)
        target = MainTarget::Debris;
    else if (scaled && AllocateScaledOutput(renderSize.width, renderSize.height))
        target = MainTarget::Scaled;
    lastMainTarget_ = target;
    RunMainPass(target, input, currentInput);

    // --- blit
    PassTimers::Mark(kBlit);
    if (target == MainTarget::Scaled) RunBlit(hostViewport);

    // --- debris
    PassTimers::Mark(kDebris);
    if (debrisFrame) {
        debris::DebrisFrame pieces;
        pieces.physicsField = physics_.Latest().TextureId();
        pieces.maskField = smoothedField_.Latest().TextureId();
        pieces.motionField = motionFieldFlag_ ? motionField_.Latest().TextureId() : pieces.maskField;
        pieces.useMotion = motionFieldFlag_;
        pieces.dtSec = frameInterval_;
        pieces.amount = amount;
        pieces.inertia = inertia;
        pieces.collide = store.ValueOr(params::kCollide, 1.0f);
        pieces.ground = store.ValueOr(params::kGround, 1.0f);
        pieces.materialRow = debris::SelectMaterialRow(material, defaultMaterial_);
        for (int i = 0; i < 4; ++i) pieces.hostViewport[i] = hostViewport[i];
        debris::RunDebris(debrisSimProgram_, atlasProgram_, debrisRenderProgram_, Quad(), pieces, debris_);
    }

    PassTimers::Collect();
    perf_.End(vw, vh, scale);
    return true;
}
