// The plug-in under hosts that misbehave the way real ones do: an error left on
// the GL error queue, poisoned float values (parameters, time, input texels),
// layers far taller than wide, and offline hosts that need reproducible time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GlTestSupport.h"
#include "fields/PhysicsFieldPass.h"

namespace {

using headless::Instance;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Leaves GL_INVALID_ENUM on the context's error queue, as a careless host does.
void LeaveHostError() { glEnable(0x1234); }

int CountOpaque(const std::vector<uint8_t>& rgba) {
    int count = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) count += rgba[i] > 0 ? 1 : 0;
    return count;
}

class RobustnessGLTest : public fxtest::TestingPluginSuite {
protected:
    // A host float input texture: a soft disc on transparency, at horizontal
    // position `x` (0..1), with `poison` non-finite texels scattered over it.
    struct FloatInput {
        GLuint id = 0;
        uint32_t width = 0, height = 0;
        FloatInput(uint32_t w, uint32_t h) : width(w), height(h) {
            glGenTextures(1, &id);
            glBindTexture(GL_TEXTURE_2D, id);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                         GL_FLOAT, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        ~FloatInput() { glDeleteTextures(1, &id); }
        void Fill(float x, bool poison) const {
            std::vector<float> rgba(static_cast<size_t>(width) * height * 4, 0.0f);
            const float cx = x * static_cast<float>(width), cy = 0.5f * static_cast<float>(height);
            const float radius = 0.45f * static_cast<float>(height);
            for (uint32_t j = 0; j < height; ++j) {
                for (uint32_t i = 0; i < width; ++i) {
                    const float d = std::hypot(static_cast<float>(i) + 0.5f - cx, static_cast<float>(j) + 0.5f - cy);
                    const float a = std::fmin(std::fmax(radius - d, 0.0f), 1.0f);
                    float* p = &rgba[(static_cast<size_t>(j) * width + i) * 4];
                    p[0] = 0.9f * a;
                    p[1] = 0.5f * a;
                    p[2] = 0.2f * a;
                    p[3] = a;
                    if (poison && (i + j) % 5 == 0) {
                        const float bad[3] = {kNaN, kInf, -kInf};
                        p[(i + 3 * j) % 4] = bad[(i / 5 + j) % 3];
                    }
                }
            }
            glBindTexture(GL_TEXTURE_2D, id);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                            GL_FLOAT, rgba.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    };

    // One frame of `instance` with a texture of the host's, as a host calls it.
    static bool Process(const Instance& instance, const FloatInput& input) {
        ffgl::FFGLTextureStruct texture{input.width, input.height, input.width, input.height, input.id};
        ffgl::FFGLTextureStruct* inputs[1] = {&texture};
        ffgl::ProcessOpenGLStruct frame{1, inputs, instance.HostFramebuffer()};
        glBindFramebuffer(GL_FRAMEBUFFER, instance.HostFramebuffer());
        glViewport(0, 0, static_cast<GLsizei>(instance.Width()), static_cast<GLsizei>(instance.Height()));
        const bool ok =
            library_->CallPointer(ffgl::kProcessOpenGL, &frame, instance.Handle()).UIntValue == ffgl::kSuccess;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return ok;
    }

    // Instances of the long tests below, wide and low (a 480 x 16 field keeps
    // llvmpipe quick), on the host's clock so that they draw the same time.
    static constexpr uint32_t kWide = 240, kLow = 16;
    static std::unique_ptr<Instance> HostClockInstance() {
        std::string error;
        fxtest::SetEnvSwitch("FX_HOST_CLOCK");
        auto instance = Instance::Create(*library_, kWide, kLow, error);
        fxtest::ClearEnvSwitch("FX_HOST_CLOCK");
        EXPECT_TRUE(instance) << error;
        return instance;
    }

    // Every parameter at its default, then the look that runs every temporal
    // pass: the person scope (stabilisation), the reveal history, the 3D look
    // and debris.
    static void SetTemporalLook(Instance& instance) {
        for (const headless::ParameterInfo& p : library_->Parameters())
            ASSERT_TRUE(instance.SetParameter(p.index, p.defaultValue));
        for (const auto& [name, value] :
             {std::pair{"Scope", 1.0f}, std::pair{"Motion_Mode", 1.0f}, std::pair{"Studio_3D", 1.0f},
              std::pair{"Material", 4.0f}, std::pair{"Debris", 1.0f}})
            ASSERT_TRUE(instance.SetParameter(name, value)) << name;
    }

    // The disc of frame `frame` (FloatInput::Fill), sweeping across every 40 frames.
    static float DiscX(int frame) { return 0.3f + 0.4f * static_cast<float>((frame % 40) / 40.0); }

    // The largest difference, in 1/255, between two instances' pictures before
    // the pieces are drawn over them (the debris capture); infinite when
    // either is missing.
    static float CaptureDifference(const Instance& a, const Instance& b) {
        const std::vector<float> x = probe_->Read(a.Handle(), "debris.capture");
        const std::vector<float> y = probe_->Read(b.Handle(), "debris.capture");
        if (x.empty() || x.size() != y.size()) return kInf;
        float most = 0.0f;
        for (size_t i = 0; i < x.size(); ++i) most = std::fmax(most, std::fabs(x[i] - y[i]));
        return most * 255.0f;
    }

    // Names every temporal target (and the raw field) of `instance` holding a
    // value that is not finite; empty when all are finite.
    static std::string NonFiniteTargets(const Instance& instance) {
        std::string found;
        for (const char* target : {"field.raw", "field", "field.previous", "motion", "physics", "spring", "stab",
                                   "stab.previous", "reveal", "debris.s0", "debris.s1", "debris.s2", "debris.s3"}) {
            const std::vector<float> values = probe_->Read(instance.Handle(), target);
            if (values.empty()) {
                // The reveal history exists only while the reveal runs; a value
                // that switches the reveal off releases it.
                if (std::string(target) != "reveal") found += std::string(target) + " (missing) ";
                continue;
            }
            for (float v : values)
                if (!std::isfinite(v)) {
                    found += std::string(target) + " ";
                    break;
                }
        }
        return found;
    }
};

// The error a host left pending is still there after instantiation and after a
// frame, and the frame is drawn. The plug-in's GL loader runs on the first
// instantiation after each load, so both loads below run it: GLEW raises no
// error of its own there, and the host sees exactly its own.
TEST_F(RobustnessGLTest, HostErrorLeftPendingSurvivesAndTheFrameIsDrawn) {
    std::string error;
    for (bool hostError : {true, false}) {
        SCOPED_TRACE(hostError ? "host left an error" : "clean queue");
        auto library = headless::PluginLibrary::Load(FX_PLUGIN_PATH, error);
        ASSERT_TRUE(library) << error;
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const GLenum expected = hostError ? GL_INVALID_ENUM : GL_NO_ERROR;

        if (hostError) LeaveHostError();
        auto instance = Instance::Create(*library, 48, 27, error);
        ASSERT_TRUE(instance) << error;
        EXPECT_EQ(glGetError(), expected) << "after instantiation";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        const auto picture = fxtest::SolidPicture(48, 27, 0.7f, 0.4f, 0.2f, 1.0f);
        instance->SetInput(picture.data(), 48, 27);
        for (int frame = 0; frame < 2; ++frame) {
            if (hostError) LeaveHostError();
            EXPECT_TRUE(instance->Process()) << "frame " << frame;
            EXPECT_EQ(glGetError(), expected) << "after frame " << frame;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        EXPECT_GT(CountOpaque(instance->ReadPixels()), 48 * 27 / 2) << "the frame was not drawn";
    }
}

// LED-mapping hosts make layers far taller than wide, and thin bands: every
// frame renders, and the mask field stays within the context's limits with
// the layer's aspect.
TEST_F(RobustnessGLTest, TallStripAndOnePixelBandRender) {
    struct Case {
        const char* name;
        uint32_t width, height;
        int fieldWidth, fieldHeight;
        int frames;  // the capped strip's fields take most of a gigabyte: one frame
    };
    // The usual rule (480 x 480 h / w) wherever the context takes it; only a
    // field taller than the context's largest side (less the physics signal's
    // padding) keeps the aspect at that side.
    GLint maxTexture = 0, maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    const int limit = fields::MaxFieldSide(std::min({maxTexture, maxViewport[0], maxViewport[1]}));
    ASSERT_LT(limit, 480 * 1280 / 36) << "the strip case needs a context whose limit it exceeds";
    const int stripWidth = static_cast<int>(std::lround(limit * 36.0 / 1280.0));
    const Case cases[] = {{"128x640 layer", 128, 640, 480, 2400, 2},
                          {"36x1280 strip", 36, 1280, stripWidth, limit, 1},
                          {"1280x1 band", 1280, 1, 480, 16, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto instance = Instance::Create(*library_, c.width, c.height, error);
        ASSERT_TRUE(instance) << error;
        const auto picture = fxtest::SolidPicture(c.width, c.height, 0.3f, 0.6f, 0.9f, 1.0f);
        instance->SetInput(picture.data(), c.width, c.height);
        for (int frame = 0; frame < c.frames; ++frame) EXPECT_TRUE(instance->Process()) << "frame " << frame;
        const FxProbeSnapshot s = probe_->State(instance->Handle());
        EXPECT_EQ(s.fieldWidth, c.fieldWidth);
        EXPECT_EQ(s.fieldHeight, c.fieldHeight);
        const std::vector<uint8_t> pixels = instance->ReadPixels();
        EXPECT_GT(CountOpaque(pixels), static_cast<int>(c.width * c.height) / 2)
            << "see " << fxtest::DumpImage(std::string("tall_") + c.name, pixels, c.width, c.height);
    }
}

// FX_HOST_CLOCK, read at instantiation, makes the main program's clock follow
// the host's time; a host time that is not a number keeps the last one.
TEST_F(RobustnessGLTest, HostClockFollowsTheSetTime) {
    std::string error;
    fxtest::SetEnvSwitch("FX_HOST_CLOCK");
    auto offline = Instance::Create(*library_, 32, 18, error);
    fxtest::ClearEnvSwitch("FX_HOST_CLOCK");
    ASSERT_TRUE(offline) << error;
    auto live = Instance::Create(*library_, 32, 18, error);
    ASSERT_TRUE(live) << error;
    const auto picture = fxtest::SolidPicture(32, 18, 0.5f, 0.5f, 0.5f, 1.0f);
    // The 3D rim animates on the clock (an unused uniform would have no location).
    for (Instance* instance : {offline.get(), live.get()}) {
        instance->SetInput(picture.data(), 32, 18);
        ASSERT_TRUE(instance->SetParameter("Scope", 1));
        ASSERT_TRUE(instance->SetParameter("Studio_3D", 1));
    }

    const double times[] = {1000.0, 1000.5, std::numeric_limits<double>::quiet_NaN(), 1001.0};
    const float expected[] = {1000.0f, 1000.5f, 1000.5f, 1001.0f};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(offline->SetTime(times[i]));
        ASSERT_TRUE(live->SetTime(times[i]));
        ASSERT_TRUE(offline->Process());
        ASSERT_TRUE(live->Process());
        EXPECT_EQ(probe_->Uniform(offline->Handle(), "time"), expected[i]);
        EXPECT_LT(probe_->Uniform(live->Handle(), "time"), 100.0f) << "a live host keeps the wall clock";
    }
}

// Poison of every kind a host can send, into one instance, while a reference
// instance gets the same frames clean. The look runs every temporal pass: the
// person scope (stabilisation), the reveal history, the 3D look and debris.
// After each poison and 30 clean frames later no temporal target holds a
// non-finite value, and the picture converges to the reference's (tolerance
// and pieces below).
TEST_F(RobustnessGLTest, PoisonNeverStaysInTheTemporalState) {
    auto poisoned = HostClockInstance(), reference = HostClockInstance();
    ASSERT_TRUE(poisoned && reference);
    const std::vector<headless::ParameterInfo> parameters = library_->Parameters();
    SetTemporalLook(*poisoned);
    SetTemporalLook(*reference);

    FloatInput clean(kWide, kLow), dirty(kWide, kLow);
    int frame = 0;
    // One frame of both; `time` and `input` are the poisoned instance's.
    const auto step = [&](double time, bool poisonTexels) {
        const double cleanTime = frame / 30.0;
        const float x = DiscX(frame);
        clean.Fill(x, false);
        dirty.Fill(x, poisonTexels);
        ASSERT_TRUE(reference->SetTime(cleanTime));
        ASSERT_TRUE(poisoned->SetTime(time));
        ASSERT_TRUE(Process(*reference, clean));
        ASSERT_TRUE(Process(*poisoned, dirty));
        ++frame;
    };
    const auto cleanStep = [&] { step(frame / 30.0, false); };
    for (int i = 0; i < 10; ++i) cleanStep();
    ASSERT_EQ(NonFiniteTargets(*reference), "");

    // Every float parameter at once with each poisoned value, for a few frames.
    // What is no number is replaced (NaN by the default, +-Inf by the nearer
    // end of the range, an option's +-Inf by its first label); a huge finite
    // value is stored as sent (an option's only below its label count) and
    // the passes keep their state finite all the same.
    for (float value : {kNaN, kInf, -kInf, 1e30f, -1e30f}) {
        SCOPED_TRACE("parameters at " + std::to_string(value));
        for (const headless::ParameterInfo& p : parameters) {
            const bool option = p.type == ffgl::kTypeOption;
            float expected = value;
            if (std::isnan(value))
                expected = p.defaultValue;
            else if (std::isinf(value))
                expected = option ? 0.0f : (value > 0.0f ? p.max : p.min);
            else if (option && value > p.max)
                expected = 0.0f;
            ASSERT_TRUE(poisoned->SetParameter(p.index, value));
            EXPECT_EQ(poisoned->GetParameter(p.index), expected) << p.name;
        }
        for (int i = 0; i < 3; ++i) {
            cleanStep();
            EXPECT_EQ(NonFiniteTargets(*poisoned), "") << "frame " << i;
        }
        SetTemporalLook(*poisoned);
    }

    // Host time: not a number, infinite, far back, negative; then the clean clock again.
    for (double time : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), -1e300, -5.0, 1e300}) {
        SCOPED_TRACE("time " + std::to_string(time));
        step(time, false);
        EXPECT_EQ(NonFiniteTargets(*poisoned), "");
        const FxProbeSnapshot s = probe_->State(poisoned->Handle());
        EXPECT_TRUE(s.frameInterval >= 1.0f / 240.0f && s.frameInterval <= 1.0f / 15.0f) << s.frameInterval;
    }

    // Input texels that are not finite, three frames running: with the person
    // scope and the reveal the analysis reads the stabilised picture, with the
    // full frame and no reveal it reads the host's texture itself.
    for (float on : {1.0f, 0.0f}) {
        for (Instance* instance : {poisoned.get(), reference.get()}) {
            ASSERT_TRUE(instance->SetParameter("Scope", on));
            ASSERT_TRUE(instance->SetParameter("Motion_Mode", on));
        }
        for (int i = 0; i < 3; ++i) {
            step(frame / 30.0, true);
            EXPECT_EQ(NonFiniteTargets(*poisoned), "") << "texel frame " << i << ", person scope " << on;
        }
    }
    SetTemporalLook(*poisoned);
    SetTemporalLook(*reference);

    // Whatever got in some other way (here written straight into the state) is
    // not kept either: two frames replace both members of every pair.
    for (const char* target :
         {"field", "motion", "physics", "spring", "debris.s0", "debris.s1", "debris.s2", "debris.s3"}) {
        int w = 0, h = 0;
        std::vector<float> values = probe_->Read(poisoned->Handle(), target, &w, &h);
        ASSERT_FALSE(values.empty()) << target;
        for (size_t i = 0; i < values.size(); i += 3) values[i] = (i / 3) % 2 == 0 ? kNaN : kInf;
        ASSERT_TRUE(probe_->Write(poisoned->Handle(), target, values, w, h)) << target;
    }
    for (int i = 0; i < 2; ++i) cleanStep();
    EXPECT_EQ(NonFiniteTargets(*poisoned), "") << "after poison written into the state";

    for (int i = 0; i < 30; ++i) cleanStep();
    EXPECT_EQ(NonFiniteTargets(*poisoned), "");
    EXPECT_EQ(NonFiniteTargets(*reference), "");

    // Convergence, on the effect's picture before the pieces are drawn over it
    // (the debris capture). The slowest state is the spring (about 1.6 Hz,
    // damping ratio 0.35): 30 frames after the poison it still holds a few
    // percent of a displacement, a sub-pixel shift of the outline; 60 frames
    // (2 s) leave about 0.1%, so the pictures agree to 2/255, the rounding of
    // the 8-bit capture and the half-float fields. The pieces themselves never
    // re-synchronise: one killed by the poison frees its slot for a different
    // birth. They must live again, though.
    for (int i = 0; i < 30; ++i) cleanStep();
    EXPECT_LE(CaptureDifference(*poisoned, *reference), 2.0f)
        << "the poisoned instance has not converged to the reference";
    const std::vector<float> lives = probe_->Read(poisoned->Handle(), "debris.s1");
    int alive = 0;
    for (size_t i = 0; i < lives.size(); i += 4) alive += lives[i] > 0.0f ? 1 : 0;
    EXPECT_GT(alive, 0) << "no piece lives after the poison";
}

// A huge finite value on every parameter for three frames, then the look again:
// the picture comes back as it does after the ends of the ranges for those
// frames. Both instances count the clean frames until their picture (before
// the pieces are drawn over it) is within 2/255 of a reference's that never
// left the look; options get the huge value in both, so only the standard
// values' size differs.
TEST_F(RobustnessGLTest, HugeValuesRecoverLikeTheEndsOfTheRanges) {
    constexpr int kPoisonFrames = 3, kMostFrames = 90;
    auto reference = HostClockInstance(), huge = HostClockInstance(), ends = HostClockInstance();
    ASSERT_TRUE(reference && huge && ends);
    const std::vector<headless::ParameterInfo> parameters = library_->Parameters();
    for (Instance* instance : {reference.get(), huge.get(), ends.get()}) SetTemporalLook(*instance);

    FloatInput input(kWide, kLow);
    int frame = 0;
    const auto step = [&] {
        input.Fill(DiscX(frame), false);
        for (Instance* instance : {reference.get(), huge.get(), ends.get()}) {
            ASSERT_TRUE(instance->SetTime(frame / 30.0));
            ASSERT_TRUE(Process(*instance, input));
        }
        ++frame;
    };
    const auto backToReference = [&](const Instance& instance) {
        return CaptureDifference(instance, *reference) <= 2.0f;
    };
    for (int i = 0; i < 10; ++i) step();

    for (float value : {1e30f, -1e30f}) {
        SCOPED_TRACE("parameters at " + std::to_string(value));
        for (const headless::ParameterInfo& p : parameters) {
            const bool option = p.type == ffgl::kTypeOption;
            ASSERT_TRUE(huge->SetParameter(p.index, value));
            ASSERT_TRUE(ends->SetParameter(p.index, option ? value : (value > 0.0f ? p.max : p.min)));
        }
        for (int i = 0; i < kPoisonFrames; ++i) {
            step();
            EXPECT_EQ(NonFiniteTargets(*huge), "") << "frame " << i;
        }
        SetTemporalLook(*huge);
        SetTemporalLook(*ends);
        int hugeBack = 0, endsBack = 0;
        for (int i = 1; i <= kMostFrames && (hugeBack == 0 || endsBack == 0); ++i) {
            step();
            if (hugeBack == 0 && backToReference(*huge)) hugeBack = i;
            if (endsBack == 0 && backToReference(*ends)) endsBack = i;
        }
        std::printf("[ recovery ] %g for %d frames: back after %d frames; the ends of the ranges: %d\n",
                    static_cast<double>(value), kPoisonFrames, hugeBack, endsBack);
        EXPECT_GT(hugeBack, 0) << "not back after " << kMostFrames << " frames";
        EXPECT_GT(endsBack, 0) << "the ends of the ranges not back after " << kMostFrames << " frames";
        for (int i = 0; i < 10; ++i) step();
    }
}

}  // namespace
