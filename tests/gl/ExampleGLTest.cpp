// A model GL test to copy. Every tests/gl/*GLTest.cpp becomes its own
// executable (CTest label `gl`) whose main() has already made the one EGL
// context current, so a test only loads the plug-in and draws.
//
// The pattern: one suite derived from fxtest::TestingPluginSuite (the testing
// build of the plug-in, loaded once per suite because shader compiles take
// seconds on software GL), small pictures, few frames, a table of cases in
// place of near-copies, and a picture dump when a pixel check fails. Tests
// that drive a pass themselves (the field and debris tests, through
// FieldPassSuite.h and DebrisPassSuite.h) do it as a host call would: inside
// an fxgl::GlStateGuard their fixture opens, which gives the binding setters
// their shadow and checks it against the driver at the end. GlTestSupport.h
// has the shared helpers: the sample clip as input, pictures in and out of
// render targets, image dumps and the default-state check.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "GlTestSupport.h"

namespace {

using ExampleGLTest = fxtest::TestingPluginSuite;

// The smallest whole-frame check: a flat input through the plug-in at two
// settings, one pixel looked at. (The GL state a host gets back is checked
// call by call in HostStateGLTest.cpp with fxtest::DefaultStateViolations.)
TEST_F(ExampleGLTest, MixZeroShowsTheInputAndMixOneTheCollage) {
    constexpr uint32_t kW = 32, kH = 18;
    struct Case {
        const char* name;
        std::vector<fxtest::Setting> settings;  // on top of the defaults
        bool showsInput;                        // the output pixel is the input's
    };
    const Case cases[] = {
        {"Mix 0 is the input", {{"Background", 1}, {"Mix", 0}}, true},
        {"Mix 1 is the collage on its paper", {{"Background", 1}, {"Mix", 1}}, false},
    };
    const std::vector<uint8_t> input = fxtest::SolidPicture(kW, kH, 0.4f, 0.5f, 0.6f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = Instantiate(kW, kH, c.settings);  // fails the test itself when refused
        ASSERT_TRUE(instance);
        instance->SetInput(input.data(), kW, kH);
        ASSERT_TRUE(instance->Process());

        const std::vector<uint8_t> out = instance->ReadPixels();  // RGBA8, rows bottom-up
        const size_t centre = (static_cast<size_t>(kH / 2) * kW + kW / 2) * 4;
        const bool same = std::vector<uint8_t>(out.begin() + centre, out.begin() + centre + 4) ==
                          std::vector<uint8_t>(input.begin() + centre, input.begin() + centre + 4);
        EXPECT_EQ(same, c.showsInput) << "see " << fxtest::DumpImage("example", out, kW, kH);
        EXPECT_EQ(out[centre + 3], 255) << "the paper background is opaque";
    }
}

}  // namespace
