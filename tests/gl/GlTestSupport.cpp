/*
 * Supports OpenGL tests of an effect plug-in. main creates one headless GL context, shared by
 * every test, before gtest runs. TestingPluginSuite loads the testing plug-in once per suite and
 * wraps its exported probe functions in a Probe; after each test it checks that no GL error is
 * pending. The free helpers build, upload and read back render targets as float Images or bytes,
 * and feed sample-clip frames into plug-in instances. They also report GL state that differs from
 * the defaults and write pictures from failed tests to PAM files.
 */
#include "GlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <utility>

#include "SampleClip.h"
#include "gl/BindingShadow.h"
#include "gl/GlStateGuard.h"

namespace fxtest {
namespace {

// Set by main before RUN_ALL_TESTS and kept until process exit; Context dereferences it without a
// check, so it is only valid after main has created the context.
std::unique_ptr<headless::GlContext> g_context;

}  // namespace

headless::GlContext& Context() { return *g_context; }

// Every wrapper below tests its function pointer against null before calling it, and returns an
// empty, false or NaN result instead.
Probe::Probe(const headless::PluginLibrary& library)
    : state_(reinterpret_cast<FxProbeStateFunc>(library.Symbol("FxProbeState"))),
      read_(reinterpret_cast<FxProbeReadFunc>(library.Symbol("FxProbeRead"))),
      write_(reinterpret_cast<FxProbeWriteFunc>(library.Symbol("FxProbeWrite"))),
      drawMain_(reinterpret_cast<FxProbeDrawMainFunc>(library.Symbol("FxProbeDrawMain"))),
      uniform_(reinterpret_cast<FxProbeUniformFunc>(library.Symbol("FxProbeUniform"))) {}

// A zero-initialised snapshot comes back unchanged when the state export is absent.
FxProbeSnapshot Probe::State(void* instance) const {
    FxProbeSnapshot s{};
    if (state_ != nullptr) state_(instance, &s);
    return s;
}

// Two calls: the first, with a null buffer of size 0, only asks for the size, and -1 means
// failure. The second fills a buffer of w*h*4 floats (a 3x2 target gives 24) and must return 0.
// The width and height outputs are written only on success.
std::vector<float> Probe::Read(void* instance, const char* target, int* width, int* height) const {
    int w = 0, h = 0;
    if (read_ == nullptr || read_(instance, target, nullptr, 0, &w, &h) == -1) return {};
    std::vector<float> data(static_cast<size_t>(w) * h * 4);
    if (read_(instance, target, data.data(), static_cast<int>(data.size()), &w, &h) != 0) return {};
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return data;
}

bool Probe::Write(void* instance, const char* target, const std::vector<float>& rgba, int width, int height) const {
    return write_ != nullptr && write_(instance, target, rgba.data(), width, height) == 0;
}

// Binds the host framebuffer and sets a viewport of the instance's size before the call, so the
// plug-in draws into the host target. It also passes the input texture with both its logical and
// its hardware size.
bool Probe::DrawMain(const headless::Instance& instance, int variant) const {
    if (drawMain_ == nullptr) return false;
    const headless::HostTexture& input = instance.Input();
    glBindFramebuffer(GL_FRAMEBUFFER, instance.HostFramebuffer());
    glViewport(0, 0, static_cast<GLsizei>(instance.Width()), static_cast<GLsizei>(instance.Height()));
    return drawMain_(instance.Handle(), variant, input.id, static_cast<int>(input.width),
                     static_cast<int>(input.height), static_cast<int>(input.hardwareWidth),
                     static_cast<int>(input.hardwareHeight)) == 0;
}

// NaN signals failure, so callers must test with std::isnan; NaN never compares equal to anything.
float Probe::Uniform(void* instance, const char* uniform) const {
    float value = std::nanf("");
    if (uniform_ == nullptr || uniform_(instance, uniform, &value) != 0) return std::nanf("");
    return value;
}

// Shared by all tests of the suite, created in SetUpTestSuite and freed in TearDownTestSuite.
headless::PluginLibrary* TestingPluginSuite::library_ = nullptr;
Probe* TestingPluginSuite::probe_ = nullptr;

void TestingPluginSuite::SetUpTestSuite() {
    std::string error;
    // release() moves ownership into the raw static, which TearDownTestSuite deletes. An ASSERT
    // here only returns from this function, so SetUp checks the library again for each test.
    library_ = headless::PluginLibrary::Load(FX_TESTING_PLUGIN_PATH, error).release();
    ASSERT_NE(library_, nullptr) << error;
    ASSERT_TRUE(library_->Initialise());
    probe_ = new Probe(*library_);
}

void TestingPluginSuite::TearDownTestSuite() {
    delete probe_;
    delete library_;
    probe_ = nullptr;
    library_ = nullptr;
}

void TestingPluginSuite::SetUp() {
    ASSERT_NE(library_, nullptr);
    ASSERT_TRUE(probe_->Available()) << "the testing plug-in exports no probe";
}

// glGetError also clears the flag it returns, so an error left by one test is not blamed on the
// next.
void TestingPluginSuite::TearDown() { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

// Returns null, after a non-fatal failure, when creation fails. A setting that is rejected is
// reported by its name, but the instance is still returned.
std::unique_ptr<headless::Instance> TestingPluginSuite::Instantiate(uint32_t widthPx, uint32_t heightPx,
                                                                    const std::vector<Setting>& settings) {
    std::string error;
    auto instance = headless::Instance::Create(*library_, widthPx, heightPx, error);
    EXPECT_TRUE(instance) << error;
    if (!instance) return nullptr;
    for (const Setting& s : settings) EXPECT_TRUE(instance->SetParameter(s.name, s.value)) << s.name;
    return instance;
}

// Returns an empty string when the state matches; each mismatch adds a "what is value (expected
// x); " entry.
std::string DefaultStateViolations(GLuint hostFramebuffer, const GLint expectedViewport[4]) {
    std::ostringstream out;
    const auto expect = [&out](GLenum name, GLint expected, const char* what) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        if (value != expected) out << what << " is " << value << " (expected " << expected << "); ";
    };
    expect(GL_CURRENT_PROGRAM, 0, "program");
    // Checked before the loop below, which changes the active unit.
    expect(GL_ACTIVE_TEXTURE, GL_TEXTURE0, "active texture");
    for (int unit = 0; unit < 16; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (bound != 0) out << "texture " << bound << " on unit " << unit << "; ";
    }
    // Puts the active unit back, because the loop left it on unit 15.
    glActiveTexture(GL_TEXTURE0);
    expect(GL_VERTEX_ARRAY_BINDING, 0, "vertex array");
    expect(GL_ARRAY_BUFFER_BINDING, 0, "array buffer");
    expect(GL_UNIFORM_BUFFER_BINDING, 0, "uniform buffer");
    expect(GL_PIXEL_PACK_BUFFER_BINDING, 0, "pixel pack buffer");
    expect(GL_PIXEL_UNPACK_BUFFER_BINDING, 0, "pixel unpack buffer");
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE})
        if (glIsEnabled(cap)) out << "capability 0x" << std::hex << cap << std::dec << " enabled; ";
    GLint polygonMode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    // Only the first of the two returned values is compared.
    if (polygonMode[0] != GL_FILL) out << "polygon mode not fill; ";
    expect(GL_DRAW_FRAMEBUFFER_BINDING, static_cast<GLint>(hostFramebuffer), "draw framebuffer");
    expect(GL_READ_FRAMEBUFFER_BINDING, static_cast<GLint>(hostFramebuffer), "read framebuffer");
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The whole viewport is printed once, at the first component that differs.
    for (int i = 0; i < 4; ++i)
        if (viewport[i] != expectedViewport[i]) {
            out << "viewport " << viewport[0] << "," << viewport[1] << "," << viewport[2] << "," << viewport[3] << "; ";
            break;
        }
    // Read last, so errors raised by the queries above are reported too; the read also clears the
    // flag.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) out << "GL error 0x" << std::hex << error << std::dec << "; ";
    return out.str();
}

// On Windows, _putenv_s with an empty value removes the variable, so "1" is used there to set the
// switch and "" is used below to clear it.
void SetEnvSwitch(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "1");
#else
    setenv(name, "", 1);
#endif
}

void ClearEnvSwitch(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Returns the path even when the file cannot be opened, so a failure message can still name it.
// rgba must hold width*height*4 bytes.
std::string DumpImage(const std::string& name, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    std::filesystem::create_directories(FX_TEST_OUTPUT_DIR);
    const std::string path = std::string(FX_TEST_OUTPUT_DIR) + "/" + name + ".pam";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return path;
    std::fprintf(file, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width, height);
    // Input rows run bottom-up in GL order, so the last row is written first.
    for (uint32_t row = height; row-- > 0;)  // PAM rows run top-down
        std::fwrite(&rgba[static_cast<size_t>(row) * width * 4], 1, static_cast<size_t>(width) * 4, file);
    std::fclose(file);
    return path;
}

std::vector<uint8_t> SolidPicture(uint32_t width, uint32_t height, float r, float g, float b, float a) {
    const auto byte = [](float v) {
        return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
    };
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = byte(r * a);
        picture[i + 1] = byte(g * a);
        picture[i + 2] = byte(b * a);
        picture[i + 3] = byte(a);
    }
    return picture;
}

// Renders the clip frame at clipSec at the instance's size into the reused picture_ buffer. A
// negative hostSec means the host time equals clipSec.
void SampleClipInput::Feed(headless::Instance& instance, double clipSec, double hostSec) {
    headless::RenderSampleFrame(clipSec, instance.Width(), instance.Height(), picture_);
    instance.SetInput(picture_.data(), instance.Width(), instance.Height());
    EXPECT_TRUE(instance.SetTime(hostSec < 0.0 ? clipSec : hostSec));
}

bool SampleClipInput::Process(headless::Instance& instance, double clipSec, double hostSec) {
    Feed(instance, clipSec, hostSec);
    return instance.Process();
}

// Texels are row-major with 4 floats each, and there is no bounds check. For example, with width
// 4, (1,2) starts at (2*4+1)*4 = 36.
Rgba Image::At(int x, int y) const {
    const auto texel = rgba.begin() + (static_cast<long>(y) * width + x) * 4;
    return {texel[0], texel[1], texel[2], texel[3]};
}

// Starts at 0, so an empty image gives 0.
float Image::MaxAbs(int channel) const {
    float m = 0.0f;
    for (size_t i = static_cast<size_t>(channel); i < rgba.size(); i += 4) m = std::max(m, std::fabs(rgba[i]));
    return m;
}

// Reads the first texel unconditionally, so rgba must not be empty.
float Image::Min(int channel) const {
    float m = rgba[static_cast<size_t>(channel)];
    for (size_t i = static_cast<size_t>(channel); i < rgba.size(); i += 4) m = std::min(m, rgba[i]);
    return m;
}

Image Solid(int width, int height, Rgba premultiplied) {
    return Fill(width, height, [&](int, int) { return premultiplied; });
}

// A failed Create is recorded as a non-fatal failure, and the target is still returned.
fxgl::RenderTarget MakeTarget(int width, int height, GLenum format) {
    fxgl::RenderTarget target;
    EXPECT_TRUE(target.Create(width, height, format));
    return target;
}

fxgl::RenderTarget MakeTexture(const Image& image, GLenum format) {
    fxgl::RenderTarget target = MakeTarget(image.width, image.height, format);
    Upload(target, image);
    return target;
}

// A size mismatch is recorded, but the upload still goes ahead with the image's own dimensions.
void Upload(const fxgl::RenderTarget& target, const Image& image) {
    EXPECT_TRUE(image.width == target.Width() && image.height == target.Height());
    fxgl::BindTextureToEdit(0, target.TextureId());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.rgba.data());
}

void Upload(const fxgl::RenderTarget& target, const std::vector<uint8_t>& rgba8) {
    EXPECT_EQ(rgba8.size(), static_cast<size_t>(target.Width()) * target.Height() * 4);
    fxgl::BindTextureToEdit(0, target.TextureId());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, target.Width(), target.Height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba8.data());
}

// Reads as GL_FLOAT, so values are not quantised to bytes; rows come back bottom-up.
Image Read(const fxgl::RenderTarget& target) {
    Image image{target.Width(), target.Height(),
                std::vector<float>(static_cast<size_t>(target.Width()) * target.Height() * 4)};
    fxgl::ScopedTargetBinding bind(target);
    glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_FLOAT, image.rgba.data());
    return image;
}

std::vector<uint8_t> ReadBytes(const fxgl::RenderTarget& target) {
    std::vector<uint8_t> pixels(static_cast<size_t>(target.Width()) * target.Height() * 4);
    fxgl::ScopedTargetBinding bind(target);
    glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Acts only when the current test has already failed. Each float is clamped to [0,1] and scaled:
// 1.2 gives 255, -0.1 gives 0 and 0.5 gives 128. Another failure is then added that names the
// written file.
void DumpOnFailure(const std::string& name, const Image& image) {
    if (!::testing::Test::HasFailure()) return;
    std::vector<uint8_t> bytes(image.rgba.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::lround(std::clamp(image.rgba[i], 0.0f, 1.0f) * 255.0f));
    const std::string path =
        DumpImage(name, bytes, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height));
    ADD_FAILURE() << "actual picture: " << path;
}

// Builds a minimal program; the compile and link status are not checked. The caller owns the
// returned program.
GLuint HostProgram() {
    const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* fs = "#version 410 core\nout vec4 c; void main() { c = vec4(1.0); }\n";
    const GLuint program = glCreateProgram();
    for (auto [stage, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        const GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // An attached shader that is deleted stays alive until the program it is attached to is
        // deleted.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

}  // namespace fxtest

// InitGoogleTest runs first so it removes gtest's own flags from argv.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Frames the tests drive themselves check their binding shadow too.
    fxgl::CheckShadowOnClose(true);
    std::string error;
    fxtest::g_context = headless::GlContext::Create(error);
    if (!fxtest::g_context) {
        // CI always has Mesa's surfaceless EGL; a missing context is a broken
        // machine, not a reason to pass.
        std::fprintf(stderr, "cannot create the OpenGL 4.1 context: %s\n", error.c_str());
        return 1;
    }
    // The context outlives every test, because the global is destroyed only after main returns.
    return RUN_ALL_TESTS();
}
