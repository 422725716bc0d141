#pragma once
// The frame cost model: every program the plug-in builds, counted once
// (ShaderCount), then each look's passes at the sizes the frame driver uses,
// turned into time on a reference GPU by the slowest of its three rates.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/cost/ShaderCount.h"

namespace cost {

// Parameter settings over the defaults, by host parameter name; option
// parameters take their option index, as a host sends them.
struct Look {
    std::string name;
    std::vector<std::pair<std::string, float>> settings;
};
const std::vector<Look>& Looks();
const Look* FindLook(const std::string& name);

struct Gpu {
    std::string name;
    double aluOpsPerSec;  // scalar operations (a fused multiply-add is one)
    double specialCost;   // alu slots one transcendental takes
    double texelsPerSec;  // filtered RGBA8 samples
    double bytesPerSec;   // memory bandwidth
};
const std::vector<Gpu>& ReferenceGpus();

// One draw (or a few alike) of a look's frame.
struct PassWork {
    std::string name;        // program
    std::string group;       // stab, fields, main, blit, debris: the plug-in's pass timer groups
    double invocations = 0;  // fragments (vertices for a vertex stage)
    StageCount count;        // per invocation
    double fetchCycles = 0;  // per invocation, by format
    double bytes = 0;        // per invocation: target bytes written and texels read
};

enum class Bound { Arithmetic, Texture, Memory };
const char* BoundName(Bound b);

struct PassEstimate {
    const PassWork* work = nullptr;
    double ms = 0;
    Bound bound = Bound::Arithmetic;
};

struct FrameTotals {
    double alu = 0, special = 0, fetches = 0;  // per frame
};

class Model {
public:
    // Assembles every program's text as the plug-in does.
    Model();

    // Every program the plug-in builds, by name, counted with no uniform known.
    // Throws std::runtime_error when one does not compile.
    const std::map<std::string, StageCount>& Programs() const;

    // The passes of one steady frame of `look` at an output of w x h (the input
    // the same size), with Render_Scale overridden when `renderScale` is not negative.
    // `allBranches` counts both sides of every branch, uniform ones too, as a
    // software rasteriser runs them.
    std::vector<PassWork> Frame(const Look& look, int w, int h, float renderScale = -1.0f,
                                bool allBranches = false) const;
    static FrameTotals Totals(const std::vector<PassWork>& passes);
    static std::vector<PassEstimate> Estimate(const std::vector<PassWork>& passes, const Gpu& gpu);
    // A program's text, as the plug-in compiles it.
    const std::string& Source(const std::string& program) const { return sources_.at(program).text; }
    // The main program's uniforms as `look` sets them.
    static CountOptions MainOptions(const Look& look);
    // The internal render scale the frame driver picks for `look` at w x h.
    float RenderScaleFor(const Look& look, int w, int h, float renderScale = -1.0f) const;

private:
    mutable std::map<std::string, StageCount> programs_;
    struct ProgramText {
        std::string text;
        Stage stage;
    };
    std::map<std::string, ProgramText> sources_;
    mutable std::map<std::string, StageCount> cache_;
    const StageCount& Counted(const std::string& program, const CountOptions& options) const;
};

// Data-dependent loop trips and tile coverage of the debris render, per look
// with living pieces (see the README's performance section for how they were measured).
struct DebrisLoad {
    double tileCoverage;  // share of the frame's pixels inside drawn tiles
    double picked;        // pieces a pixel's quarter-tile list holds (the picking loop's trips)
    double shaded;        // pieces a pixel shades (the shading loop's trips)
};

}  // namespace cost
