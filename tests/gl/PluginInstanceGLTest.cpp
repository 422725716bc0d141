// Plug-in instances as a host drives them: the FFGL entry point of the built
// library with a GL context current. Internal state is observed through the
// test probe of the testing build. What a host asks before it has a context
// (identity, parameters, bad requests) is checked without GL in
// tests/protocol/PluginMetadataTest.cpp, the GL state each call leaves in
// HostStateGLTest.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "GlTestSupport.h"
#include "debris/MaterialTable.h"
#include "perf/PassGroups.h"
#include "plugin/CollageParameters.h"
#ifdef FX_GL_CALL_COUNTER
#include "GlCallCounter.h"
#endif
#include "SampleClip.h"

namespace {

using fxtest::Setting;
using headless::BitsToFloat;
using headless::FloatToBits;
using headless::Instance;

using PluginInstanceGLTest = fxtest::TestingPluginSuite;

TEST_F(PluginInstanceGLTest, OptionValuesBeyondTheLabelsAreStoredAsZero) {
    auto instance = Instantiate(16, 16);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->SetParameter("Material", 12.0f));
    EXPECT_FLOAT_EQ(instance->GetParameter(15), 0.0f);
    EXPECT_TRUE(instance->SetParameter("Material", 4.0f));
    EXPECT_FLOAT_EQ(instance->GetParameter(15), 4.0f);
    const auto pastTheLast = static_cast<uint32_t>(collage::kParameterCount);
    EXPECT_FALSE(instance->SetParameter(pastTheLast, 1.0f));
    EXPECT_TRUE(std::isnan(BitsToFloat(library_->CallValue(ffgl::kGetParameter, pastTheLast, instance->Handle()))) ||
                library_->CallValue(ffgl::kGetParameter, pastTheLast, instance->Handle()) == ffgl::kFailure);
}

TEST_F(PluginInstanceGLTest, TwoInstancesKeepSeparateStateAndShareOneLoader) {
    auto a = Instantiate(64, 36);
    auto b = Instantiate(36, 36);
    ASSERT_TRUE(a && b);
    const auto picture = fxtest::SolidPicture(32, 18, 0.5f, 0.5f, 0.5f, 1.0f);
    a->SetInput(picture.data(), 32, 18);
    b->SetInput(picture.data(), 32, 18);
    // Everything carried from frame to frame differs between the two, so a
    // member turned into a shared static shows: the clock steps, the bar count,
    // the debris counter and clock (debris on a only), the stabilisation.
    ASSERT_TRUE(a->SetParameter("Material", 4) && a->SetParameter("Debris", 1) && a->SetParameter("Scope", 1));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a->SetTime(1.0 + i / 30.0) && b->SetTime(5.0 + i / 15.0));
        ASSERT_TRUE(a->SetBeatInfo(120.0f, 0.3f * static_cast<float>(i)) && b->SetBeatInfo(120.0f, 0.0f));
        ASSERT_TRUE(a->Process());
        ASSERT_TRUE(b->Process());
    }
    const FxProbeSnapshot sa = probe_->State(a->Handle());
    const FxProbeSnapshot sb = probe_->State(b->Handle());
    EXPECT_EQ(sa.fieldHeight, 270);
    EXPECT_EQ(sb.fieldHeight, 480);
    EXPECT_NEAR(sa.frameInterval, 1.0f / 30.0f, 1e-5f);
    EXPECT_NEAR(sb.frameInterval, 1.0f / 15.0f, 1e-5f);
    EXPECT_DOUBLE_EQ(sa.lastHostTime, 1.0 + 2 / 30.0);
    EXPECT_DOUBLE_EQ(sb.lastHostTime, 5.0 + 2 / 15.0);
    EXPECT_FLOAT_EQ(sa.previousBarPhase, 0.6f);
    EXPECT_FLOAT_EQ(sb.previousBarPhase, 0.0f);
    EXPECT_EQ(sa.debrisFrameCounter, 3u);
    EXPECT_EQ(sb.debrisFrameCounter, 0u);
    EXPECT_GT(sa.debrisClock, 0.0f);
    EXPECT_EQ(sb.debrisClock, 0.0f);
    EXPECT_EQ(sa.mainTarget, 2);
    EXPECT_EQ(sb.mainTarget, 0);
    EXPECT_TRUE(sa.stabActive);
    EXPECT_FALSE(sb.stabActive);
    EXPECT_EQ(sa.glLoaderInitCount, 1);
    EXPECT_EQ(sb.glLoaderInitCount, 1);
}

TEST_F(PluginInstanceGLTest, AFrameWithoutInputFailsAndChangesNothing) {
    auto instance = Instantiate(32, 32);
    ASSERT_TRUE(instance);
    const auto picture = fxtest::SolidPicture(32, 32, 1, 0, 0, 1);
    instance->SetInput(picture.data(), 32, 32);
    ASSERT_TRUE(instance->SetTime(1.0));
    ASSERT_TRUE(instance->Process());
    const FxProbeSnapshot before = probe_->State(instance->Handle());
    ASSERT_TRUE(instance->SetTime(1.05));
    ASSERT_TRUE(instance->SetBeatInfo(120, 0.1f));
    EXPECT_FALSE(instance->ProcessWithoutInput());
    ffgl::ProcessOpenGLStruct noRecord{1, nullptr, instance->HostFramebuffer()};
    EXPECT_EQ(library_->CallPointer(ffgl::kProcessOpenGL, &noRecord, instance->Handle()).UIntValue, ffgl::kFailure);
    EXPECT_EQ(library_->CallPointer(ffgl::kProcessOpenGL, nullptr, instance->Handle()).UIntValue, ffgl::kFailure);
    // A texture without size would make maxUV a division by zero.
    for (const ffgl::FFGLTextureStruct& empty : {ffgl::FFGLTextureStruct{0, 32, 32, 32, instance->Input().id},
                                                 ffgl::FFGLTextureStruct{32, 32, 32, 0, instance->Input().id}}) {
        ffgl::FFGLTextureStruct texture = empty;
        ffgl::FFGLTextureStruct* inputs[1] = {&texture};
        ffgl::ProcessOpenGLStruct sizeless{1, inputs, instance->HostFramebuffer()};
        EXPECT_EQ(library_->CallPointer(ffgl::kProcessOpenGL, &sizeless, instance->Handle()).UIntValue, ffgl::kFailure);
    }
    const FxProbeSnapshot after = probe_->State(instance->Handle());
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(PluginInstanceGLTest, FrameIntervalFollowsTheHostClock) {
    auto instance = Instantiate(32, 32);
    ASSERT_TRUE(instance);
    const auto picture = fxtest::SolidPicture(32, 32, 0.2f, 0.4f, 0.6f, 1);
    instance->SetInput(picture.data(), 32, 32);
    struct Step {
        bool setTime;
        double time;
        float expect;
    };
    // No set-time yet (the host time starts at 0), a jump from 0 to 5 s
    // (clamped), repeated time, a 0.1 s step (clamped), a normal step, backwards.
    const Step steps[] = {{false, 0, 1.0f / 60},  {true, 5.0, 1.0f / 15}, {true, 5.0, 1.0f / 60},
                          {true, 5.1, 1.0f / 15}, {true, 5.12, 0.02f},    {true, 4.0, 1.0f / 60}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        if (s.setTime) {
            ASSERT_TRUE(instance->SetTime(s.time));
        }
        ASSERT_TRUE(instance->Process());
        EXPECT_NEAR(probe_->State(instance->Handle()).frameInterval, s.expect, 1e-6);
    }
}

TEST_F(PluginInstanceGLTest, ResizeKeepsFieldsWhenTheShapeStaysAndRebuildsThemOtherwise) {
    auto instance = Instantiate(64, 36);
    ASSERT_TRUE(instance);
    // With debris, so the motion field, which only the debris reads here, runs.
    ASSERT_TRUE(instance->SetParameter("Material", debris::MaterialOptionValue(debris::Material::LeafPaper)));
    const auto picture = fxtest::SolidPicture(64, 36, 0.3f, 0.3f, 0.3f, 1);
    instance->SetInput(picture.data(), 64, 36);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(instance->Process());
    FxProbeSnapshot s = probe_->State(instance->Handle());
    ASSERT_EQ(s.fieldHeight, 270);
    ASSERT_EQ(s.fieldWarm, 0);
    ASSERT_EQ(s.physicsWarm, 0);

    ASSERT_TRUE(instance->Resize(32, 18));  // same shape: H_f stays 270
    ASSERT_TRUE(instance->Process());
    s = probe_->State(instance->Handle());
    EXPECT_EQ(s.fieldHeight, 270);
    EXPECT_EQ(s.fieldWarm, 0);
    EXPECT_EQ(s.physicsWarm, 0);
    EXPECT_EQ(s.motionWarm, 0);

    ASSERT_TRUE(instance->Resize(32, 32));  // square: H_f becomes 480, everything starts over
    ASSERT_TRUE(instance->Process());
    s = probe_->State(instance->Handle());
    EXPECT_EQ(s.fieldHeight, 480);
    EXPECT_EQ(s.fieldWarm, 1);  // set to 2, one smoothing draw since
    EXPECT_EQ(s.physicsWarm, 1);
    EXPECT_EQ(s.motionWarm, 1);
    int w = 0, h = 0;
    EXPECT_FALSE(probe_->Read(instance->Handle(), "physics", &w, &h).empty());
    EXPECT_EQ(h, 480);
}

TEST_F(PluginInstanceGLTest, TinyViewportRendersAtTheMinimumSize) {
    auto instance = Instantiate(10, 10);
    ASSERT_TRUE(instance);
    const auto picture = fxtest::SolidPicture(10, 10, 0.3f, 0.3f, 0.3f, 1);
    instance->SetInput(picture.data(), 10, 10);
    ASSERT_TRUE(instance->Process());
    const FxProbeSnapshot s = probe_->State(instance->Handle());
    EXPECT_EQ(s.fieldHeight, 480);
    EXPECT_EQ(s.renderWidth, 16);
    EXPECT_EQ(s.renderHeight, 16);
    EXPECT_FLOAT_EQ(s.renderScale, 1.0f);
    EXPECT_EQ(s.mainTarget, 0);
}

TEST_F(PluginInstanceGLTest, AFrameRunsEveryPassGroupOnceInTheListedOrder) {
    auto instance = Instantiate(16, 16);
    ASSERT_TRUE(instance);
    const auto picture = fxtest::SolidPicture(16, 16, 0.3f, 0.3f, 0.3f, 1);
    instance->SetInput(picture.data(), 16, 16);
    // Debris on, so the last group has work too; the order must not depend on it.
    ASSERT_TRUE(instance->SetParameter("Debris", 1.0f));
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(instance->Process());
        const FxProbeSnapshot s = probe_->State(instance->Handle());
        ASSERT_EQ(s.passGroupCount, perf::kPassGroupCount);
        for (int i = 0; i < perf::kPassGroupCount; ++i)
            EXPECT_STREQ(perf::PassGroupName(s.passGroups[i]), perf::kPassGroupNames[i]) << "position " << i;
    }
}

TEST_F(PluginInstanceGLTest, HalfScaleDrawsIntoAScaledTargetThatTheBlitStretches) {
    auto instance = Instantiate(1920, 1080);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->SetParameter("Render_Scale", 3.0f));  // "50%"
    ASSERT_TRUE(instance->SetParameter("Mix", 0.0f));           // the effect gives back its input
    // Left half red, right half blue, opaque.
    std::vector<uint8_t> picture(1920 * 1080 * 4);
    for (uint32_t y = 0; y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x) {
            uint8_t* p = &picture[(y * 1920 + x) * 4];
            p[0] = x < 960 ? 255 : 0;
            p[2] = x < 960 ? 0 : 255;
            p[3] = 255;
        }
    instance->SetInput(picture.data(), 1920, 1080);
    ASSERT_TRUE(instance->Process());
    const FxProbeSnapshot s = probe_->State(instance->Handle());
    EXPECT_EQ(s.mainTarget, 1);
    EXPECT_EQ(s.renderWidth, 960);
    EXPECT_EQ(s.renderHeight, 540);
    EXPECT_EQ(s.scaledWidth, 960);
    EXPECT_EQ(s.scaledHeight, 540);
    int w = 0, h = 0;
    EXPECT_FALSE(probe_->Read(instance->Handle(), "scaled", &w, &h).empty());
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 540);

    // The whole host framebuffer is covered: the corners and both halves.
    const std::vector<uint8_t> out = instance->ReadPixels();
    const auto at = [&](uint32_t x, uint32_t y) { return &out[(y * 1920 + x) * 4]; };
    bool ok = true;
    for (uint32_t y : {0u, 540u, 1079u}) {
        for (uint32_t x : {0u, 100u, 900u}) {
            ok &= at(x, y)[0] >= 250 && at(x, y)[2] <= 5 && at(x, y)[3] >= 250;
        }
        for (uint32_t x : {1020u, 1800u, 1919u}) {
            ok &= at(x, y)[2] >= 250 && at(x, y)[0] <= 5 && at(x, y)[3] >= 250;
        }
    }
    EXPECT_TRUE(ok) << "see " << fxtest::DumpImage("half_scale_blit", out, 1920, 1080);
}

TEST_F(PluginInstanceGLTest, DeinitialiseThenInitialiseAgain) {
    auto first = Instantiate(16, 16);
    ASSERT_TRUE(first);
    first.reset();
    ASSERT_TRUE(library_->Deinitialise());
    ASSERT_TRUE(library_->Initialise());
    EXPECT_EQ(library_->CallValue(ffgl::kGetNumParameters), collage::kParameterCount);
    auto second = Instantiate(16, 16);
    ASSERT_TRUE(second);
    const auto picture = fxtest::SolidPicture(16, 16, 0.5f, 0.5f, 0.5f, 1);
    second->SetInput(picture.data(), 16, 16);
    EXPECT_TRUE(second->Process());
}

TEST_F(PluginInstanceGLTest, SteadyFramesCreateNoGlObjects) {
    struct Configuration {
        std::vector<Setting> settings;
        int mainTarget;  // as the probe reports it
    };
    const Configuration configurations[] = {
        // Person scope (stabilisation runs), the reveal history, debris frames.
        {{{"Scope", 1}, {"Motion_Mode", 1}, {"Material", 4}}, 2},
        // Half render scale without debris: the scaled target is reused.
        {{{"Render_Scale", 3}, {"Material", 0}}, 1},
    };
    for (const Configuration& c : configurations) {
        const std::vector<Setting>& settings = c.settings;
        SCOPED_TRACE(c.mainTarget);
        auto instance = Instantiate(32, 18, settings);
        ASSERT_TRUE(instance);
        const auto picture = fxtest::SolidPicture(32, 18, 0.5f, 0.4f, 0.3f, 1);
        instance->SetInput(picture.data(), 32, 18);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(instance->Process());
        // Mesa hands out names above the highest name in use, so a name taken
        // before and after the steady frames differs by one exactly when nothing
        // was created in between.
        const auto nextNames = [] {
            GLuint t = 0, f = 0, b = 0, v = 0, q = 0;
            glGenTextures(1, &t);
            glGenFramebuffers(1, &f);
            glGenBuffers(1, &b);
            glGenVertexArrays(1, &v);
            glGenQueries(1, &q);
            const GLuint p = glCreateProgram();
            std::vector<GLuint> names = {t, f, b, v, q, p};
            glDeleteTextures(1, &t);
            glDeleteFramebuffers(1, &f);
            glDeleteBuffers(1, &b);
            glDeleteVertexArrays(1, &v);
            glDeleteQueries(1, &q);
            glDeleteProgram(p);
            return names;
        };
        const std::vector<GLuint> before = nextNames();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(instance->Process());
        const std::vector<GLuint> after = nextNames();
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i] + 1) << "object kind " << i;
        EXPECT_EQ(probe_->State(instance->Handle()).mainTarget, c.mainTarget);
    }
}

// A glGet may wait for a driver that runs GL on a worker thread: a steady
// frame asks for the host's viewport and nothing else, on every path (the
// host's framebuffer comes with the frame, the rest the plug-in knows).
TEST_F(PluginInstanceGLTest, SteadyFramesAskTheDriverOnlyForTheViewport) {
    struct Look {
        const char* name;
        std::vector<Setting> settings;
    };
    const Look looks[] = {
        {"default", {}},
        {"person, 3D, reveal", {{"Scope", 1}, {"Studio_3D", 1}, {"Motion_Mode", 1}}},
        {"half scale", {{"Render_Scale", 3}}},
        {"debris", {{"Scope", 1}, {"Material", 4}, {"Debris", 1}}},
    };
#ifndef FX_GL_CALL_COUNTER
    GTEST_SKIP() << "no GL call counter on this platform";
#else
    // The shipped build: the testing build checks its binding shadow against
    // the driver at the end of every frame.
    std::string error;
    auto shipped = headless::PluginLibrary::Load(FX_PLUGIN_PATH, error);
    ASSERT_TRUE(shipped) << error;
    ASSERT_TRUE(shipped->Initialise());
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        auto instance = headless::Instance::Create(*shipped, 32, 18, error);
        ASSERT_TRUE(instance) << error;
        for (const Setting& s : look.settings) ASSERT_TRUE(instance->SetParameter(s.name, s.value)) << s.name;
        const auto picture = fxtest::SolidPicture(32, 18, 0.5f, 0.4f, 0.3f, 1);
        instance->SetInput(picture.data(), 32, 18);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(instance->Process());
        ASSERT_TRUE(headless::GlCallCounter::Install()) << "the counting entry points are not in effect";
        headless::GlCallCounter::Start(true);
        ASSERT_TRUE(instance->Process());
        const headless::GlCallCount count = headless::GlCallCounter::Stop();
        std::string gets;
        for (const std::string& call : count.names)
            if (call.rfind("glGet", 0) == 0) gets += call + " ";
        EXPECT_EQ(count.gets, 1) << gets;
    }
#endif
}

// Compiling a program can stall a frame for up to a second on some drivers:
// every program exists from instantiation on, so no frame compiles or links,
// from the first frame on and through every switch of the main program's
// variant (default look, studio 3D without and with the volume, reveal, debris).
TEST_F(PluginInstanceGLTest, NoFrameCompilesOrLinksAProgram) {
#ifndef FX_GL_CALL_COUNTER
    GTEST_SKIP() << "no GL call counter on this platform";
#else
    auto instance = Instantiate(32, 18);
    ASSERT_TRUE(instance);
    const auto picture = fxtest::SolidPicture(32, 18, 0.5f, 0.4f, 0.3f, 1);
    instance->SetInput(picture.data(), 32, 18);
    ASSERT_TRUE(headless::GlCallCounter::Install()) << "the counting entry points are not in effect";
    struct Step {
        std::vector<Setting> settings;
        int variant;  // the main program the frame runs: 0 full, 1 default look, 2 without volume
    };
    const Step steps[] = {
        {{}, 1},
        {{{"Studio_3D", 1}}, 2},
        {{{"Volume_3D", 0.5f}}, 0},
        {{{"Volume_3D", 0}}, 2},
        {{{"Studio_3D", 0}, {"Motion_Mode", 1}}, 2},
        {{{"Scope", 1}, {"Debris", 1}, {"Material", 4}}, 2},
        {{{"Render_Scale", 3}, {"Debris", 0}, {"Motion_Mode", 0}}, 1},
    };
    int step = 0;
    for (const Step& st : steps) {
        SCOPED_TRACE(step++);
        for (const Setting& s : st.settings) ASSERT_TRUE(instance->SetParameter(s.name, s.value)) << s.name;
        headless::GlCallCounter::Start(true);
        ASSERT_TRUE(instance->Process());
        const headless::GlCallCount count = headless::GlCallCounter::Stop();
        std::string builds;
        for (const std::string& call : count.names)
            if (call == "glCompileShader" || call == "glLinkProgram" || call == "glCreateProgram") builds += call + " ";
        EXPECT_EQ(builds, "");
        EXPECT_EQ(probe_->State(instance->Handle()).mainVariant, st.variant);
    }
#endif
}

}  // namespace
