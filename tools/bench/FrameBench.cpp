// Frame-cost benchmark (not a test): renders frames of the built-in sample
// through the plug-in at 1280x720 and 1920x1080 and prints the median time per
// frame beside a baseline measured in the same run on the same context: one
// full-screen textured copy of the input into the host framebuffer, the least
// any effect can cost. Later work reports its cost as the ratio to it.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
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
};

// Every case starts from the defaults; the figure moves, so the analysis and
// debris passes have real work.
const std::vector<Case> kCases = {
    {"default", {}},
    {"person+3d+reveal", {{"Scope", 1}, {"Studio_3D", 1}, {"Motion_Mode", 1}}},
    {"debris leaf paper", {{"Material", 4}, {"Debris", 1}}},
};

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

}  // namespace

int main(int argc, char** argv) {
    const char* pluginPath = FX_PLUGIN_PATH;
    int frames = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) pluginPath = argv[++i];
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--plugin PATH] [--frames N]\n", argv[0]);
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
    std::printf("renderer: %s\nframes per case: %d (median of the timed frames, after %d warm-up frames)\n\n",
                context->Renderer().c_str(), frames, kWarmupFrames);
    std::printf("%-11s %-20s %10s %10s\n", "size", "case", "ms/frame", "x copy");

    const int sizes[][2] = {{1280, 720}, {1920, 1080}};
    std::vector<uint8_t> picture;
    for (const auto& size : sizes) {
        const uint32_t w = static_cast<uint32_t>(size[0]), h = static_cast<uint32_t>(size[1]);
        std::vector<double> copyTimes;
        double copyMs = 0.0;
        for (const Case& c : kCases) {
            auto instance = headless::Instance::Create(*library, w, h, error);
            if (!instance) {
                std::fprintf(stderr, "cannot instantiate: %s\n", error.c_str());
                return 1;
            }
            for (const Setting& s : c.settings) instance->SetParameter(s.name, s.value);
            if (copyTimes.empty()) {
                headless::RenderSampleFrame(0.0, w, h, picture);
                instance->SetInput(picture.data(), w, h);
                for (int i = 0; i < kWarmupFrames + frames; ++i) {
                    glFinish();
                    const double start = NowMs();
                    copy.Draw(instance->HostFramebuffer(), instance->Input().id, static_cast<int>(w),
                              static_cast<int>(h));
                    glFinish();
                    if (i >= kWarmupFrames) copyTimes.push_back(NowMs() - start);
                }
                copyMs = Median(copyTimes);
                std::printf("%4ux%-6u %-20s %10.2f %10.2f\n", w, h, "copy baseline", copyMs, 1.0);
            }
            std::vector<double> times;
            for (int i = 0; i < kWarmupFrames + frames; ++i) {
                const double t = i / headless::kSampleFramesPerSec;
                headless::RenderSampleFrame(t, w, h, picture);  // outside the timed part
                instance->SetInput(picture.data(), w, h);
                instance->SetTime(t);
                glFinish();
                const double start = NowMs();
                instance->Process();
                glFinish();
                if (i >= kWarmupFrames) times.push_back(NowMs() - start);
            }
            const double ms = Median(times);
            std::printf("%4ux%-6u %-20s %10.2f %10.2f\n", w, h, c.name, ms, ms / copyMs);
            std::fflush(stdout);
        }
    }
    return 0;
}
