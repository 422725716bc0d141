// Frame-cost benchmark (not a test): renders frames of the built-in sample
// through the plug-in at 1280x720 and 1920x1080 (and 3840x2160 with --uhd) and
// prints the median time per frame beside a baseline measured in the same run
// on the same context: one full-screen textured copy of the input into the
// host framebuffer, the least any effect can cost. Later work reports its cost
// as the ratio to it, and to the default frame of the same size. The cases of
// one size take turns frame by frame, so a machine whose load changes while
// the benchmark runs slows them all alike and the ratios stay fair.
//
// --analysis also shows what the analysis costs in the "person+3d+reveal"
// frame, by difference, so that it needs neither timer queries from the driver
// nor one case at a time (the pass timers, FX_PASS_TIMES, average over every
// instance of the process): the mask, motion and physics fields are 480 texels
// wide at every output size, so a 160x90 frame of the same 16:9 shape runs the
// same field passes with next to nothing else (its time bounds the "fields"
// group from above); the stabilisation and reveal history ("stab") run at the
// render size, so they are the difference to the same frame with both off.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GlContext.h"
#include "HeadlessHost.h"
#include "SampleClip.h"

namespace {

struct Setting {
    const char* name;
    float value;
};

struct Case {
    const char* name;
    std::vector<Setting> settings;
    int leadInFrames = 0;        // untimed clip frames before the common warm-up
    const char* adds = nullptr;  // the case this one adds a feature to, for its increment in copies
};

// Debris pieces live up to 4.2 s and break off at most 0.6 x 96 at a time:
// after half a second of the walking figure nearly all 96 are alive, the
// render pass's worst case, and stay so in the timed frames.
constexpr int kDebrisLeadInFrames = 15;

// Every case starts from the defaults; the figure moves, so the analysis and
// debris passes have real work.
const std::vector<Case> kCases = {
    {"default", {}},
    {"person+3d+reveal", {{"Scope", 1}, {"Studio_3D", 1}, {"Motion_Mode", 1}}},
    // Pieces break off the outline of a keyed person, hence "Person" scope;
    // Edge_Smooth 0 leaves the alpha stabilisation out of the comparison.
    {"person, no debris", {{"Scope", 1}, {"Edge_Smooth", 0}}},
    {"debris leaf paper", {{"Scope", 1}, {"Edge_Smooth", 0}, {"Material", 4}, {"Debris", 1}}, kDebrisLeadInFrames,
     "person, no debris"},
    // "Full Frame" scope: the whole picture is the person, which has no
    // outline, so no piece is ever born. The pass runs with none alive.
    {"debris, no living piece", {{"Material", 4}, {"Debris", 1}}, 0, "default"},
};

// The analysis-share measurement (--analysis) looks at this case.
constexpr const char kAnalysedCase[] = "person+3d+reveal";
// The same frame without its "stab" group: Edge_Smooth 0 and no reveal leave
// nothing to stabilise in "Person" scope. The reveal's one texture read in the
// main pass goes too, so the difference slightly overstates "stab".
const Case kWithoutStab = {"person+3d, no stab", {{"Scope", 1}, {"Studio_3D", 1}, {"Edge_Smooth", 0}}};
// A 16:9 output so small that only the 480x270 field passes cost anything.
constexpr uint32_t kFloorWidthPx = 160, kFloorHeightPx = 90;

constexpr int kWarmupFrames = 3;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The baseline: a textured full-screen copy with the same quad a plug-in draws.
class CopyBaseline {
public:
    bool Build() {
        const char* vs =
            "#version 410 core\nlayout(location=0) in vec2 p; out vec2 uv;\n"
            "void main(){ uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
        const char* fs =
            "#version 410 core\nuniform sampler2D src; in vec2 uv; out vec4 o;\n"
            "void main(){ o = texture(src, uv); }\n";
        program_ = glCreateProgram();
        for (auto [stage, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint shader = glCreateShader(stage);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program_, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program_);
        GLint ok = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        const float quad[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindVertexArray(0);
        return ok == GL_TRUE;
    }
    void Draw(GLuint framebuffer, GLuint texture, int w, int h) const {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, w, h);
        glUseProgram(program_);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindVertexArray(vao_);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

private:
    GLuint program_ = 0, vao_ = 0, vbo_ = 0;
};

// One row of the table: the copy baseline or a case, each with its own
// instance (the baseline borrows its input texture and host framebuffer).
struct Run {
    std::string name;
    const Case* c = nullptr;  // null for the copy baseline
    uint32_t width = 0, height = 0;
    std::unique_ptr<headless::Instance> instance;
    std::vector<double> timesMs;
};

// Times every run's frames in turns: frame i of every run, then frame i + 1.
// A case's lead-in frames come first, so every run reaches the timed frames
// at the same clip time.
void TimeInTurns(std::vector<Run>& runs, const CopyBaseline& copy, int frames) {
    const auto leadIn = [](const Run& run) { return run.c != nullptr ? run.c->leadInFrames : 0; };
    int longest = 0;
    for (const Run& run : runs) longest = std::max(longest, leadIn(run));
    std::vector<uint8_t> picture;
    for (int i = 0; i < longest + kWarmupFrames + frames; ++i) {
        const double t = i / headless::kSampleFramesPerSec;
        for (Run& run : runs) {
            if (i < longest - leadIn(run)) continue;
            headless::RenderSampleFrame(t, run.width, run.height, picture);  // outside the timed part
            run.instance->SetInput(picture.data(), run.width, run.height);
            run.instance->SetTime(t);
            glFinish();
            const double start = NowMs();
            if (run.c == nullptr)
                copy.Draw(run.instance->HostFramebuffer(), run.instance->Input().id, static_cast<int>(run.width),
                          static_cast<int>(run.height));
            else
                run.instance->Process();
            glFinish();
            if (i >= longest + kWarmupFrames) run.timesMs.push_back(NowMs() - start);
        }
    }
}

// Ratios only against the baseline and the default frame of the same size.
void PrintRow(const Run& run, uint32_t groupWidth, double copyMs, double defaultMs) {
    const double ms = Median(run.timesMs);
    std::printf("%4ux%-6u %-24s %10.2f", run.width, run.height, run.name.c_str(), ms);
    if (run.width != groupWidth) {
        std::printf(" %10s %10s\n", "-", "-");
        return;
    }
    std::printf(" %10.2f", ms / copyMs);
    if (defaultMs > 0.0)
        std::printf(" %10.2f\n", ms / defaultMs);
    else
        std::printf(" %10s\n", "-");
}

bool Selected(const std::vector<std::string>& only, const char* name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
}

}  // namespace

int main(int argc, char** argv) {
    const char* pluginPath = FX_PLUGIN_PATH;
    int frames = 10;
    bool uhd = false, analysis = false;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) pluginPath = argv[++i];
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) only.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--uhd") == 0) uhd = true;
        else if (std::strcmp(argv[i], "--analysis") == 0) analysis = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--plugin PATH] [--frames N] [--case NAME]... [--uhd] [--analysis]\n"
                         "  --case NAME  run only this case (repeatable): default, person+3d+reveal,\n"
                         "               \"person, no debris\", \"debris leaf paper\", \"debris, no living piece\";\n"
                         "               the copy baseline always runs; a debris case's cost over the case\n"
                         "               it adds to shows when both run\n"
                         "  --uhd        add 3840x2160 (slow on a software renderer)\n"
                         "  --analysis   add the share of the analysis passes in the person+3d+reveal frame\n",
                         argv[0]);
            return 1;
        }
    }
    std::string error;
    auto context = headless::GlContext::Create(error);
    if (!context) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    auto library = headless::PluginLibrary::Load(pluginPath, error);
    if (!library || !library->Initialise()) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
        return 1;
    }
    CopyBaseline copy;
    if (!copy.Build()) {
        std::fprintf(stderr, "cannot build the copy baseline\n");
        return 1;
    }
    std::printf("renderer: %s\nframes per case: %d (median of the timed frames, after %d warm-up frames;\n"
                "debris leaf paper runs %d untimed frames before those)\n\n",
                context->Renderer().c_str(), frames, kWarmupFrames, kDebrisLeadInFrames);
    std::printf("%-11s %-24s %10s %10s %10s\n", "size", "case", "ms/frame", "x copy", "x default");

    const Case* analysed = nullptr;
    for (const Case& c : kCases)
        if (std::strcmp(c.name, kAnalysedCase) == 0) analysed = &c;
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{1280, 720}, {1920, 1080}};
    if (uhd) sizes.emplace_back(3840, 2160);
    std::vector<std::string> shares;
    for (const auto& [w, h] : sizes) {
        std::vector<Run> runs;
        runs.push_back(Run{"copy baseline", nullptr, w, h, {}, {}});
        for (const Case& c : kCases)
            if (Selected(only, c.name) || (analysis && &c == analysed)) runs.push_back(Run{c.name, &c, w, h, {}, {}});
        if (analysis) {
            runs.push_back(Run{kWithoutStab.name, &kWithoutStab, w, h, {}, {}});
            runs.push_back(Run{std::string(kAnalysedCase) + " floor", analysed, kFloorWidthPx, kFloorHeightPx, {}, {}});
        }
        for (Run& run : runs) {
            run.instance = headless::Instance::Create(*library, run.width, run.height, error);
            if (!run.instance) {
                std::fprintf(stderr, "cannot instantiate: %s\n", error.c_str());
                return 1;
            }
            if (run.c != nullptr)
                for (const Setting& s : run.c->settings) run.instance->SetParameter(s.name, s.value);
        }
        TimeInTurns(runs, copy, frames);

        const double copyMs = Median(runs.front().timesMs);
        double defaultMs = 0.0;
        for (const Run& run : runs)
            if (run.name == "default") defaultMs = Median(run.timesMs);
        for (const Run& run : runs) PrintRow(run, w, copyMs, defaultMs);
        for (const Run& run : runs) {
            if (run.c == nullptr || run.c->adds == nullptr) continue;
            for (const Run& base : runs)
                if (base.name == run.c->adds) {
                    const double extraMs = Median(run.timesMs) - Median(base.timesMs);
                    std::printf("%4ux%-6u %-24s %+10.2f ms over \"%s\" = %.2f copies\n", w, h, run.name.c_str(),
                                extraMs, base.name.c_str(), extraMs / copyMs);
                }
        }
        std::fflush(stdout);
        if (!analysis) continue;

        // The variant without "stab" and the floor are the last two runs.
        double analysedMs = 0.0;
        for (const Run& run : runs)
            if (run.c == analysed && run.width == w) analysedMs = Median(run.timesMs);
        const double stabMs = std::max(0.0, analysedMs - Median(runs[runs.size() - 2].timesMs));
        const double fieldsMs = Median(runs.back().timesMs);
        char line[160];
        std::snprintf(line, sizeof line, "%4ux%-6u %10.2f %10.2f %10.2f %9.1f %% %9.1f %%", w, h, stabMs, fieldsMs,
                      analysedMs, 100.0 * (stabMs + fieldsMs) / analysedMs, 100.0 * fieldsMs / analysedMs);
        shares.emplace_back(line);
    }
    if (!shares.empty()) {
        std::printf("\nanalysis share of the %s frame; stab: the difference to \"%s\",\n"
                    "fields: at most the frame at %ux%u (the \"floor\" row), whose fields are as large\n",
                    kAnalysedCase, kWithoutStab.name, kFloorWidthPx, kFloorHeightPx);
        std::printf("%-11s %10s %10s %10s %11s %11s\n", "size", "stab ms", "fields ms", "frame ms", "stab+fields",
                    "fields");
        for (const std::string& line : shares) std::printf("%s\n", line.c_str());
    }
    return 0;
}
