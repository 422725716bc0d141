#pragma once
// Everything an instance holds in GL between GL initialisation and
// de-initialisation: the screen quad every pass draws, the sampler the host's
// input is read with, each pass's programs and targets, the field size the
// field targets were made for, and the query objects of the pass timers and of
// the performance log. FXBase::Init makes it and FXBase::Clean destroys it, so
// one reset frees every object; nothing in it outlives the host's context.
// What must survive a re-initialisation (the debris clock, the effect clock)
// lives beside it, not in it.
#include "debris/DebrisSystem.h"
#include "fields/FieldTypes.h"
#include "fields/MaskFieldPass.h"
#include "fields/MotionFieldPass.h"
#include "fields/PhysicsFieldPass.h"
#include "fields/StabilisationPass.h"
#include "gl/GlObject.h"
#include "gl/ScreenQuad.h"
#include "perf/PassTimers.h"
#include "perf/PerfLog.h"
#include "pipeline/MainPass.h"

namespace pipeline {

struct GpuState {
    // The performance log outlives the state (it keeps its switch and file);
    // only its query objects belong to this context.
    explicit GpuState(perf::PerfLog& perfLog) : perfLog_(perfLog) {}
    GpuState(const GpuState&) = delete;
    GpuState& operator=(const GpuState&) = delete;
    ~GpuState() {
        passQueries.Release();
        perfLog_.ReleaseGl();
    }

    fxgl::ScreenQuad quad;
    fxgl::Sampler inputSampler;  // on fields::kHostInputUnit for every frame
    // The three field passes share the field size; height 0 until the first frame.
    fields::FieldSize fieldSize{fields::kFieldWidth, 0};
    fields::StabilisationPass stabilisation;  // stabilisation and reveal history
    fields::MaskPass mask;
    fields::MotionPass motion;  // built and filled only for effects with a motion field
    fields::PhysicsPass physics;
    MainPass main;
    BlitPass blit;
    debris::DebrisPass debris;
    perf::PassTimers::Queries passQueries;

private:
    perf::PerfLog& perfLog_;
};

}  // namespace pipeline
