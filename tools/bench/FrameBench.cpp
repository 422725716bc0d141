// Frame-cost benchmark (not a test): renders frames of the built-in sample
// through the plug-in at 640x360 and 1920x1080 (and 3840x2160 with --uhd) and
// prints the median time per frame beside two baselines measured in the same
// run on the same context: one full-screen textured copy of the input into the
// host framebuffer, the least any effect can cost, and the bare collage
// picture, the main program the default look runs drawn once with nothing
// around it (through the testing build's probe; the full program's bare
// picture is shown too). Each case is given as a ratio to both and to the
// default frame of the same size, with the GL calls of one steady frame (and
// how many of them are glGet, glGetError included) and the time its GL
// instantiation took (shader compiles; the driver's shader cache is switched
// off, so every run compiles). The cases of one size take turns frame by
// frame, so a machine whose load changes while the benchmark runs slows them
// all alike and the ratios stay fair.
//
// The testing build of the plug-in is the one measured by default: the same
// code as the shipped module plus the probe, which costs nothing unless called.
//
// --analysis also shows what the analysis costs in the "person+3d+reveal"
// frame, by difference, so that it needs neither timer queries from the driver
// nor one case at a time (the pass timers, FX_PASS_TIMES, average over every
// instance of the process): the mask, motion and physics fields are 480 texels
// wide at every output size, so a 160x90 frame of the same 16:9 shape runs the
// same field passes with next to nothing else (its time bounds the "fields"
// group from above); the stabilisation and reveal history ("stab") run at the
// render size, so they are the difference to the same frame with both off.
//
// --passes prints each case's time per pass group (the plug-in's own pass
// timers, FX_PASS_TIMES) and its share of the frame. The timers add up every
// instance of the process and print one line per 30 frames, so after the timed
// frames each case runs 30 frames alone, and the line those frames print is
// that case's alone. The timers wait for each frame's results, so with
// --passes the timed frames are a little slower than without.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "GlCallCounter.h"
#include "GlContext.h"
#include "HeadlessHost.h"
#include "SampleClip.h"
#include "plugin/TestProbe.h"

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
    {"person", {{"Scope", 1}}},
    {"person+3d+reveal", {{"Scope", 1}, {"Studio_3D", 1}, {"Motion_Mode", 1}}, 0, "person"},
    // Pieces break off the outline of a keyed person, hence "Person" scope;
    // Edge_Smooth 0 leaves the alpha stabilisation out of the comparison.
    {"person, no debris", {{"Scope", 1}, {"Edge_Smooth", 0}}},
    {"debris leaf paper",
     {{"Scope", 1}, {"Edge_Smooth", 0}, {"Material", 4}, {"Debris", 1}},
     kDebrisLeadInFrames,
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
// The headless host's own calls around every frame (bind its framebuffer, set
// the viewport, unbind): not the plug-in's, so not in the GL call column.
constexpr long kHostCallsPerFrame = 3;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process: a software driver compiles on the
// calling thread, so this holds where other work on the machine stretches the
// wall-clock time.
double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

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

// The bare collage picture's default look, and the full program's.
const Case kBareCase = {"default", {}};
constexpr int kBareFrameProgram = -1, kBareFullProgram = 0, kNotBare = -2;

// One row of the table: the copy baseline, a bare picture or a case, each with
// its own instance (the copy borrows its input texture and host framebuffer).
struct Run {
    std::string name;
    const Case* c = nullptr;  // null for the copy baseline
    uint32_t width = 0, height = 0;
    int bare = kNotBare;  // else the main program it draws (FxProbeDrawMain's variant)
    std::unique_ptr<headless::Instance> instance;
    std::vector<double> timesMs;
    double instantiateMs = 0.0, instantiateCpuMs = 0.0;
    headless::GlCallCount calls;
    bool counted = false;
};

FxProbeDrawMainFunc g_drawMain = nullptr;

// Frame `i` of the sample clip as the run's input and host time.
void FeedSampleFrame(Run& run, int i, std::vector<uint8_t>& picture) {
    const double t = i / headless::kSampleFramesPerSec;
    headless::RenderSampleFrame(t, run.width, run.height, picture);
    run.instance->SetInput(picture.data(), run.width, run.height);
    run.instance->SetTime(t);
}

void DrawBare(Run& run) {
    headless::Instance& in = *run.instance;
    glBindFramebuffer(GL_FRAMEBUFFER, in.HostFramebuffer());
    glViewport(0, 0, static_cast<GLsizei>(run.width), static_cast<GLsizei>(run.height));
    const headless::HostTexture& input = in.Input();
    g_drawMain(in.Handle(), run.bare, input.id, static_cast<int>(input.width), static_cast<int>(input.height),
               static_cast<int>(input.hardwareWidth), static_cast<int>(input.hardwareHeight));
}

// Times every run's frames in turns: frame i of every run, then frame i + 1.
// A case's lead-in frames come first, so every run reaches the timed frames
// at the same clip time.
void TimeInTurns(std::vector<Run>& runs, const CopyBaseline& copy, int frames) {
    const auto leadIn = [](const Run& run) { return run.c != nullptr ? run.c->leadInFrames : 0; };
    int longest = 0;
    for (const Run& run : runs) longest = std::max(longest, leadIn(run));
    std::vector<uint8_t> picture;
    for (int i = 0; i < longest + kWarmupFrames + frames; ++i) {
        for (Run& run : runs) {
            if (i < longest - leadIn(run)) continue;
            FeedSampleFrame(run, i, picture);  // outside the timed part
            const bool timed = i >= longest + kWarmupFrames;
            // A bare picture reads the fields its instance's frames left: it
            // runs whole frames until the timed ones.
            if (run.bare != kNotBare && !timed) {
                run.instance->Process();
                DrawBare(run);  // a driver may compile a program at its first draw
                continue;
            }
            glFinish();
            const double start = NowMs();
            if (run.c == nullptr)
                copy.Draw(run.instance->HostFramebuffer(), run.instance->Input().id, static_cast<int>(run.width),
                          static_cast<int>(run.height));
            else if (run.bare != kNotBare)
                DrawBare(run);
            else
                run.instance->Process();
            glFinish();
            if (timed) run.timesMs.push_back(NowMs() - start);
        }
    }
}

// Ratios only against the baselines and the default frame of the same size.
void PrintRow(const Run& run, uint32_t groupWidth, double copyMs, double bareMs, double defaultMs) {
    const double ms = Median(run.timesMs);
    std::printf("%4ux%-6u %-26s %9.2f", run.width, run.height, run.name.c_str(), ms);
    const auto ratio = [&](double base) {
        if (run.width == groupWidth && base > 0.0)
            std::printf(" %8.2f", ms / base);
        else
            std::printf(" %8s", "-");
    };
    ratio(copyMs);
    ratio(bareMs);
    ratio(defaultMs);
    if (run.counted)
        std::printf(" %8ld %6ld", run.calls.calls - kHostCallsPerFrame, run.calls.gets);
    else
        std::printf(" %8s %6s", "-", "-");
    if (run.instantiateMs > 0.0)
        std::printf(" %9.0f %9.0f\n", run.instantiateMs, run.instantiateCpuMs);
    else
        std::printf(" %9s %9s\n", "-", "-");
}

// What the plug-in writes to standard error while it runs (its pass timers'
// lines), read back line by line.
class StderrCapture {
public:
    bool Start() {
        file_ = std::tmpfile();
        if (file_ == nullptr) return false;
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        return saved_ >= 0 && dup2(fileno(file_), STDERR_FILENO) >= 0;
    }
    // Standard error goes where it went before.
    void Stop() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
    }
    ~StderrCapture() { Stop(); }
    // The whole lines written since the last call.
    std::vector<std::string> TakeLines() {
        std::fflush(stderr);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = pread(fileno(file_), buffer, sizeof buffer, read_)) > 0) {
            pending_.append(buffer, static_cast<size_t>(n));
            read_ += n;
        }
        std::vector<std::string> lines;
        for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1))
            lines.push_back(pending_.substr(0, end));
        return lines;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    off_t read_ = 0;
    std::string pending_;
};

// The plug-in prints one line per this many frames, summed over all instances.
constexpr int kPassTimerFrames = 30;
constexpr const char* kPassTimerPrefix = "passes ms:";

// Reads "passes ms: stab 1.000 fields 2.000 ...": the groups' names and times.
std::vector<std::pair<std::string, double>> ParsePassLine(const std::string& line) {
    std::vector<std::pair<std::string, double>> groups;
    std::istringstream in(line.substr(std::strlen(kPassTimerPrefix)));
    std::string name;
    double ms = 0.0;
    while (in >> name >> ms) groups.emplace_back(name, ms);
    return groups;
}

std::string LastPassLine(const std::vector<std::string>& lines) {
    std::string last;
    for (const std::string& line : lines)
        if (line.rfind(kPassTimerPrefix, 0) == 0) last = line;
    return last;
}

// Each case's time per pass group, each case alone for the timers' 30 frames
// (after frames of the first case until a line ends the mixed ones before).
void PrintPassShares(std::vector<Run>& runs, StderrCapture& capture, int firstFrame) {
    std::vector<Run*> cases;
    for (Run& run : runs)
        if (run.c != nullptr && run.bare == kNotBare) cases.push_back(&run);
    if (cases.empty()) return;
    std::vector<uint8_t> picture;
    const auto frame = [&](Run& run, int i) {
        FeedSampleFrame(run, i, picture);
        run.instance->Process();
    };
    int i = firstFrame;
    capture.TakeLines();
    for (int k = 0; k < kPassTimerFrames && LastPassLine(capture.TakeLines()).empty(); ++k) frame(*cases.front(), i++);
    std::printf("\nGPU time per pass group (the plug-in's pass timers, %d frames of each case alone), ms and share:\n",
                kPassTimerFrames);
    for (Run* run : cases) {
        for (int k = 0; k < kPassTimerFrames; ++k) frame(*run, i + k);
        const std::string line = LastPassLine(capture.TakeLines());
        std::printf("%4ux%-6u %-26s", run->width, run->height, run->name.c_str());
        const auto groups = ParsePassLine(line);
        double total = 0.0;
        for (const auto& g : groups) total += g.second;
        for (const auto& g : groups)
            if (g.second >= 0.05)  // groups that did not run print nothing
                std::printf(" %s %.1f (%.0f %%)", g.first.c_str(), g.second,
                            total > 0.0 ? 100.0 * g.second / total : 0.0);
        if (groups.empty()) std::printf(" (no pass timer line)");
        std::printf("\n");
    }
    std::fflush(stdout);
}

bool Selected(const std::vector<std::string>& only, const char* name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
}

struct Options {
    const char* pluginPath = FX_TESTING_PLUGIN_PATH;
    int frames = 5;
    bool uhd = false, analysis = false, listCalls = false, passes = false;
    int gpu = headless::kDefaultGpu;
    std::vector<std::string> only;
};

// False, with the usage printed, for anything it does not know.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc)
            o.pluginPath = argv[++i];
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            o.frames = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc)
            o.only.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--uhd") == 0)
            o.uhd = true;
        else if (std::strcmp(argv[i], "--analysis") == 0)
            o.analysis = true;
        else if (std::strcmp(argv[i], "--list-calls") == 0)
            o.listCalls = true;
        else if (std::strcmp(argv[i], "--gpu") == 0 && i + 1 < argc)
            o.gpu = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--passes") == 0)
            o.passes = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--plugin PATH] [--frames N] [--case NAME]... [--uhd] [--analysis] [--list-calls]\n"
                         "          [--passes] [--gpu N]\n"
                         "  --case NAME  run only this case (repeatable): default, person, person+3d+reveal,\n"
                         "               \"person, no debris\", \"debris leaf paper\", \"debris, no living piece\";\n"
                         "               the copy baseline always runs; a debris case's cost over the case\n"
                         "               it adds to shows when both run\n"
                         "  --uhd        add 3840x2160 (slow on a software renderer)\n"
                         "  --analysis   add the share of the analysis passes in the person+3d+reveal frame\n"
                         "  --list-calls print the GL calls of one steady default frame at the first size\n"
                         "  --passes     add each case's GPU time per pass group and its share of the frame\n"
                         "  --gpu N      run on device N of vyri-render --list-gpus (default: hardware first)\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

void PrintHeader(const headless::GlContext& context, const Options& o) {
    std::printf(
        "renderer: %s (%s, %s)\nplug-in: %s\nframes per case: %d (median of the timed frames, after %d warm-up "
        "frames;\n"
        "debris leaf paper runs %d untimed frames before those)\n"
        "x bare: to the bare collage picture (the default look's main program drawn once);\n"
        "GL calls, glGet: one steady frame; inst ms, inst cpu: the GL instantiation, wall-clock and processor "
        "time\n\n",
        context.Renderer().c_str(), context.Software() ? "software" : "hardware", context.Device().c_str(),
        o.pluginPath, o.frames, kWarmupFrames, kDebrisLeadInFrames);
    if (g_drawMain == nullptr) std::printf("(no probe in this plug-in: no bare picture)\n");
    std::printf("%-11s %-26s %9s %8s %8s %8s %8s %6s %9s %9s\n", "size", "case", "ms/frame", "x copy", "x bare",
                "x default", "GL calls", "glGet", "inst ms", "inst cpu");
}

// The rows of one output size: the copy baseline, the bare pictures, the
// selected cases, and with --analysis the analysed case's two companions
// last (AnalysisShare reads them there).
std::vector<Run> RunsOfSize(uint32_t w, uint32_t h, const Options& o, const Case* analysed) {
    std::vector<Run> runs;
    const auto add = [&](std::string name, const Case* c, uint32_t rw, uint32_t rh, int bare = kNotBare) {
        Run run;
        run.name = std::move(name);
        run.c = c;
        run.width = rw;
        run.height = rh;
        run.bare = bare;
        runs.push_back(std::move(run));
    };
    add("copy baseline", nullptr, w, h);
    if (g_drawMain != nullptr) {
        add("bare collage picture", &kBareCase, w, h, kBareFrameProgram);
        add("bare, full main program", &kBareCase, w, h, kBareFullProgram);
    }
    for (const Case& c : kCases)
        if (Selected(o.only, c.name) || (o.analysis && &c == analysed)) add(c.name, &c, w, h);
    if (o.analysis) {
        add(kWithoutStab.name, &kWithoutStab, w, h);
        add(std::string(kAnalysedCase) + " floor", analysed, kFloorWidthPx, kFloorHeightPx);
    }
    return runs;
}

// An instance per run with its case's settings; a case's time to instantiate.
bool Instantiate(std::vector<Run>& runs, const headless::PluginLibrary& library) {
    std::string error;
    for (Run& run : runs) {
        const double start = NowMs(), startCpu = CpuMs();
        run.instance = headless::Instance::Create(library, run.width, run.height, error);
        glFinish();
        if (run.c != nullptr && run.bare == kNotBare) {
            run.instantiateMs = NowMs() - start;
            run.instantiateCpuMs = CpuMs() - startCpu;
        }
        if (!run.instance) {
            std::fprintf(stderr, "cannot instantiate: %s\n", error.c_str());
            return false;
        }
        if (run.c != nullptr)
            for (const Setting& s : run.c->settings) run.instance->SetParameter(s.name, s.value);
    }
    return true;
}

// One more frame of every case, counted, not timed; `listDefault` prints the
// default case's calls one by one.
void CountCalls(std::vector<Run>& runs, int firstFrame, bool listDefault) {
    std::vector<uint8_t> picture;
    for (Run& run : runs) {
        if (run.c == nullptr || run.bare != kNotBare) continue;
        FeedSampleFrame(run, firstFrame, picture);
        const bool list = listDefault && run.name == "default";
        headless::GlCallCounter::Start(list);
        run.instance->Process();
        run.calls = headless::GlCallCounter::Stop();
        run.counted = true;
        if (list) {
            std::printf("GL calls of one steady default frame, %ux%u:\n", run.width, run.height);
            for (const std::string& call : run.calls.names) std::printf("  %s\n", call.c_str());
        }
    }
}

void PrintTable(const std::vector<Run>& runs, uint32_t w, uint32_t h) {
    const double copyMs = Median(runs.front().timesMs);
    double bareMs = 0.0, defaultMs = 0.0;
    for (const Run& run : runs) {
        if (run.bare == kBareFrameProgram) bareMs = Median(run.timesMs);
        if (run.name == "default") defaultMs = Median(run.timesMs);
    }
    for (const Run& run : runs) PrintRow(run, w, copyMs, bareMs, defaultMs);
    // What a case adds over the case it builds on, in copies.
    for (const Run& run : runs) {
        if (run.c == nullptr || run.c->adds == nullptr) continue;
        for (const Run& base : runs)
            if (base.name == run.c->adds) {
                const double extraMs = Median(run.timesMs) - Median(base.timesMs);
                std::printf("%4ux%-6u %-26s %+9.2f ms over \"%s\" = %.2f copies; %.2fx its time\n", w, h,
                            run.name.c_str(), extraMs, base.name.c_str(), extraMs / copyMs,
                            Median(run.timesMs) / Median(base.timesMs));
            }
    }
    std::fflush(stdout);
}

// The analysis share's row of one size; the variant without "stab" and the
// floor are the last two runs.
std::string AnalysisShare(const std::vector<Run>& runs, const Case* analysed, uint32_t w, uint32_t h) {
    double analysedMs = 0.0;
    for (const Run& run : runs)
        if (run.c == analysed && run.width == w) analysedMs = Median(run.timesMs);
    const double stabMs = std::max(0.0, analysedMs - Median(runs[runs.size() - 2].timesMs));
    const double fieldsMs = Median(runs.back().timesMs);
    char line[160];
    std::snprintf(line, sizeof line, "%4ux%-6u %10.2f %10.2f %10.2f %9.1f %% %9.1f %%", w, h, stabMs, fieldsMs,
                  analysedMs, 100.0 * (stabMs + fieldsMs) / analysedMs, 100.0 * fieldsMs / analysedMs);
    return line;
}

void PrintAnalysisShares(const std::vector<std::string>& shares) {
    std::printf(
        "\nanalysis share of the %s frame; stab: the difference to \"%s\",\n"
        "fields: at most the frame at %ux%u (the \"floor\" row), whose fields are as large\n",
        kAnalysedCase, kWithoutStab.name, kFloorWidthPx, kFloorHeightPx);
    std::printf("%-11s %10s %10s %10s %11s %11s\n", "size", "stab ms", "fields ms", "frame ms", "stab+fields",
                "fields");
    for (const std::string& line : shares) std::printf("%s\n", line.c_str());
}

// Every row of one output size, timed, counted and printed; with --analysis
// the size's analysis share is added to `shares`.
bool MeasureSize(uint32_t w, uint32_t h, bool firstSize, const Options& o, const headless::PluginLibrary& library,
                 const CopyBaseline& copy, std::vector<std::string>& shares) {
    const Case* analysed = nullptr;
    for (const Case& c : kCases)
        if (std::strcmp(c.name, kAnalysedCase) == 0) analysed = &c;
    std::vector<Run> runs = RunsOfSize(w, h, o, analysed);
    if (!Instantiate(runs, library)) return false;
    // After the first instantiation: the plug-in has loaded its entry points.
    const bool counting = headless::GlCallCounter::Install();
    // The timers' lines of the timed frames are read and dropped.
    StderrCapture capture;
    if (o.passes && !capture.Start()) {
        std::fprintf(stderr, "cannot capture the pass timers' lines\n");
        return false;
    }
    TimeInTurns(runs, copy, o.frames);
    if (counting)
        CountCalls(runs, o.frames + kWarmupFrames + kDebrisLeadInFrames, o.listCalls && firstSize);
    else
        std::printf("(GL calls not counted: the counting entry points are not in effect)\n");
    PrintTable(runs, w, h);
    if (o.passes) PrintPassShares(runs, capture, kDebrisLeadInFrames + kWarmupFrames + o.frames + 1);
    capture.Stop();
    if (o.analysis) shares.push_back(AnalysisShare(runs, analysed, w, h));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return 1;
    // Instantiation times are the compiles themselves, not cache look-ups.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // The testing build checks its bindings against the driver every frame;
    // the figures are the shipped plug-in's, without those glGets.
    setenv("FX_SHADOW_CHECK_OFF", "1", 1);
    // The plug-in reads its timers' switch when it is loaded.
    if (options.passes) setenv("FX_PASS_TIMES", "1", 1);
    std::string error;
    auto context = headless::GlContext::Create(error, options.gpu);
    if (!context) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    if (context->HardwareSkipped()) {
        std::fprintf(stderr, "warning: running on a software rasterizer although a hardware GPU is listed\n");
    }
    auto library = headless::PluginLibrary::Load(options.pluginPath, error);
    if (!library || !library->Initialise()) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
        return 1;
    }
    g_drawMain = reinterpret_cast<FxProbeDrawMainFunc>(library->Symbol("FxProbeDrawMain"));
    CopyBaseline copy;
    if (!copy.Build()) {
        std::fprintf(stderr, "cannot build the copy baseline\n");
        return 1;
    }
    PrintHeader(*context, options);

    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{640, 360}, {1920, 1080}};
    if (options.uhd) sizes.emplace_back(3840, 2160);
    std::vector<std::string> shares;
    for (const auto& [w, h] : sizes)
        if (!MeasureSize(w, h, w == sizes.front().first, options, *library, copy, shares)) return 1;
    if (!shares.empty()) PrintAnalysisShares(shares);
    return 0;
}
