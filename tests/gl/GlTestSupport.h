#pragma once
// Shared by every GL test executable: the one EGL context (made current by
// main() before any test runs), the test probe of the testing plug-in build,
// the host's default-state check and image dumps for failed pixel checks.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GlContext.h"
#include "HeadlessHost.h"
#include "plugin/TestProbe.h"

namespace fxtest {

headless::GlContext& Context();

// The test probe exported by the testing plug-in build.
class Probe {
public:
    explicit Probe(const headless::PluginLibrary& library);
    bool Available() const { return state_ != nullptr && read_ != nullptr && write_ != nullptr; }
    FxProbeSnapshot State(void* instance) const;
    // Empty when the target does not exist.
    std::vector<float> Read(void* instance, const char* target, int* width = nullptr, int* height = nullptr) const;
    bool Write(void* instance, const char* target, const std::vector<float>& rgba, int width, int height) const;
    // The main program alone (0 full, 1 default look, -1 as the last frame)
    // into the instance's host framebuffer, with its input; false when missing.
    bool DrawMain(const headless::Instance& instance, int variant) const;
    // A float uniform of the main-pass program as last set; NaN when there is none.
    float Uniform(void* instance, const char* uniform) const;

private:
    FxProbeStateFunc state_ = nullptr;
    FxProbeReadFunc read_ = nullptr;
    FxProbeWriteFunc write_ = nullptr;
    FxProbeDrawMainFunc drawMain_ = nullptr;
    FxProbeUniformFunc uniform_ = nullptr;
};

// A parameter value by name, as whole-frame tests set them.
struct Setting {
    const char* name;
    float value;
};

// A suite of whole-frame tests: the testing build of the plug-in, loaded and
// initialised once for all its tests (shader compiles take seconds on
// llvmpipe), with its probe. Every test ends with a clean GL error state.
class TestingPluginSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A new instance of the testing build with `settings` applied; null, with
    // the test failed, when the plug-in refuses it.
    static std::unique_ptr<headless::Instance> Instantiate(uint32_t widthPx, uint32_t heightPx,
                                                           const std::vector<Setting>& settings = {});

    static headless::PluginLibrary* library_;
    static Probe* probe_;
};

// Describes every way the context differs from the default state hosts expect
// after a plug-in call (empty when none): program, active unit, textures on
// units 0..15, vertex array and buffers, capabilities, polygon mode,
// framebuffer bindings and viewport.
std::string DefaultStateViolations(GLuint hostFramebuffer, const GLint expectedViewport[4]);

// Writes an RGBA8 picture (rows bottom-up) as a PAM file under the test output
// folder, so a failed pixel check leaves the actual image to look at.
std::string DumpImage(const std::string& name, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

// Switches an environment variable that counts as on whenever it is set: set
// to an empty value, or to "1" on Windows, whose C runtime deletes a variable
// set to an empty value; then removes it again.
void SetEnvSwitch(const char* name);
void ClearEnvSwitch(const char* name);

// A premultiplied RGBA8 picture filled with one colour (straight rgb, alpha).
std::vector<uint8_t> SolidPicture(uint32_t width, uint32_t height, float r, float g, float b, float a);

// A linked program of the host's own, for tests that leave it bound around
// plug-in calls as hosts do; the caller deletes it.
GLuint HostProgram();

}  // namespace fxtest
