// Debris in whole frames, through the entry point of the testing plug-in: the
// built-in walking figure throws pieces, switching debris off freezes them
// where they are, "Auto" is the effect's own material, and a reduced render
// scale shrinks only the capture. Piece state is read through the probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "debris/DebrisSystem.h"

namespace {

using fxtest::kClipFrameSec;
using fxtest::kClipHeightPx;
using fxtest::kClipWidthPx;
using fxtest::Setting;
using headless::Instance;
using headless::PluginLibrary;

// "Material" option values.
constexpr float kNone = debris::kMaterialOptionNone, kAuto = debris::kMaterialOptionAuto,
                kSolid = debris::MaterialOptionValue(debris::Material::Solid),
                kLeafPaper = debris::MaterialOptionValue(debris::Material::LeafPaper);
// Pieces break off the person's outline, so the clip is keyed by its alpha:
// in "Full Frame" scope the whole picture is the person and has no outline.
constexpr float kPerson = 1;
constexpr float kLeafPaperLife = 3.0f;  // the row's mLife: a life lasts mLife x lifeS seconds

using Picture = std::vector<uint8_t>;  // premultiplied RGBA8, rows bottom-up

// The four state textures of the current copy, stage by stage, then the atlas.
struct PieceState {
    std::array<std::vector<float>, 4> stage;
    std::vector<float> atlas;
    bool operator==(const PieceState& other) const { return stage == other.stage && atlas == other.atlas; }
    float At(int s, int piece, int channel) const { return stage[s][static_cast<size_t>(piece) * 4 + channel]; }
    float Life(int piece) const { return At(1, piece, 0); }
    int Alive() const {
        int alive = 0;
        for (int i = 0; i < debris::kPieceCount; ++i) alive += Life(i) > 0.0f ? 1 : 0;
        return alive;
    }
};

class DebrisFrameGLTest : public fxtest::TestingPluginSuite {
protected:
    // Frame `frame` of the sample clip at 30 frames per second of host time.
    // It starts mid-walk, where the figure moves fastest.
    static Picture SampleFrame(Instance& instance, int frame) {
        EXPECT_TRUE(clip_.Process(instance, frame * kClipFrameSec));
        return instance.ReadPixels();
    }

    // All dead (and a failure) when the targets do not exist.
    static PieceState Pieces(const Instance& instance) {
        PieceState state;
        const char* names[4] = {"debris.s0", "debris.s1", "debris.s2", "debris.s3"};
        for (int s = 0; s < 4; ++s) {
            state.stage[s] = probe_->Read(instance.Handle(), names[s]);
            if (state.stage[s].size() != debris::kPieceCount * 4u) {
                ADD_FAILURE() << "no piece state " << names[s];
                state.stage[s].assign(debris::kPieceCount * 4u, 0.0f);
            }
        }
        state.atlas = probe_->Read(instance.Handle(), "debris.atlas");
        return state;
    }

    static std::string Dump(const std::string& name, const Picture& picture, uint32_t width = kClipWidthPx,
                            uint32_t height = kClipHeightPx) {
        return fxtest::DumpImage(name, picture, width, height);
    }

    static inline fxtest::SampleClipInput clip_;
};

// The walking figure throws pieces. Switching debris off, by either control,
// freezes them: no simulation, no clock, no pieces drawn (the frame is the
// main pass alone, as from an instance that never had debris). Switching back
// resumes from the frozen state: one frame later, not reset and not caught up.
TEST_F(DebrisFrameGLTest, SwitchingDebrisOffFreezesThePiecesAndOnResumesThem) {
    auto pieces =
        Instantiate(kClipWidthPx, kClipHeightPx, {{"Scope", kPerson}, {"Material", kLeafPaper}, {"Debris", 1}});
    auto plain = Instantiate(kClipWidthPx, kClipHeightPx, {{"Scope", kPerson}, {"Material", kNone}});
    ASSERT_TRUE(pieces && plain);

    int frame = 0;
    Picture withPieces, reference;
    const auto step = [&] {
        withPieces = SampleFrame(*pieces, frame);
        reference = SampleFrame(*plain, frame);
        ++frame;
    };
    constexpr int kRunUpFrames = 6;
    for (int i = 0; i < kRunUpFrames; ++i) step();
    ASSERT_GT(Pieces(*pieces).Alive(), 3) << "the figure threw no pieces; see " << Dump("freeze_run_up", withPieces);
    ASSERT_TRUE(withPieces != reference) << "no piece is drawn";

    struct OffCase {
        const char* name;
        const char* parameter;
        float off, on;
    };
    const OffCase cases[] = {{"Material None", "Material", kNone, kLeafPaper}, {"Debris 0", "Debris", 0.0f, 1.0f}};
    for (const OffCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PieceState frozen = Pieces(*pieces);
        const FxProbeSnapshot before = probe_->State(pieces->Handle());

        ASSERT_TRUE(pieces->SetParameter(c.parameter, c.off));
        for (int i = 0; i < 2; ++i) {
            step();
            EXPECT_TRUE(withPieces == reference)
                << "see " << Dump("freeze_off", withPieces) << " and " << Dump("freeze_reference", reference);
            EXPECT_TRUE(Pieces(*pieces) == frozen) << "pieces changed while debris was off";
            const FxProbeSnapshot off = probe_->State(pieces->Handle());
            EXPECT_EQ(off.mainTarget, 0);
            EXPECT_EQ(off.debrisFrameCounter, before.debrisFrameCounter);
            EXPECT_EQ(off.debrisClock, before.debrisClock);
            EXPECT_EQ(off.debrisCurrent, before.debrisCurrent);
        }

        ASSERT_TRUE(pieces->SetParameter(c.parameter, c.on));
        step();
        const FxProbeSnapshot on = probe_->State(pieces->Handle());
        EXPECT_EQ(on.debrisFrameCounter, before.debrisFrameCounter + 1);
        EXPECT_NEAR(on.debrisClock, before.debrisClock + kClipFrameSec, 1e-5);
        EXPECT_TRUE(withPieces != reference) << "no piece is drawn after switching back";
        // Every piece that lived through the frame aged by exactly one frame:
        // life falls by dt / (mLife x lifeS).
        const PieceState resumed = Pieces(*pieces);
        int carried = 0;
        for (int i = 0; i < debris::kPieceCount; ++i) {
            const bool newborn = resumed.At(2, i, 2) == 1.0f;
            if (frozen.Life(i) <= 0.0f || resumed.Life(i) <= 0.0f || newborn) continue;
            ++carried;
            const float lifeS = resumed.At(2, i, 3);
            EXPECT_NEAR(frozen.Life(i) - resumed.Life(i), kClipFrameSec / (kLeafPaperLife * lifeS), 1e-5)
                << "piece " << i;
            // Carried on, not restarted: pieces fly at a few frame heights
            // per second at most, and 0.2 in one frame would take six.
            const float moved =
                std::hypot(resumed.At(0, i, 0) - frozen.At(0, i, 0), resumed.At(0, i, 1) - frozen.At(0, i, 1));
            EXPECT_LT(moved, 0.2f) << "piece " << i;
        }
        EXPECT_GT(carried, 0) << "no piece lived on through the switch";
    }
}

// "Auto" selects the effect's default material, "Leaf Paper" for this one,
// and so does -1, a value below every label that the host's value is kept as:
// the same clip gives the same pieces and the same pictures, byte for byte.
TEST_F(DebrisFrameGLTest, AutoAndNegativeValuesDrawExactlyWhatLeafPaperDraws) {
    auto automatic = Instantiate(kClipWidthPx, kClipHeightPx, {{"Scope", kPerson}, {"Material", kAuto}, {"Debris", 1}});
    auto negative = Instantiate(kClipWidthPx, kClipHeightPx, {{"Scope", kPerson}, {"Material", -1.0f}, {"Debris", 1}});
    auto leafPaper =
        Instantiate(kClipWidthPx, kClipHeightPx, {{"Scope", kPerson}, {"Material", kLeafPaper}, {"Debris", 1}});
    ASSERT_TRUE(automatic && negative && leafPaper);
    EXPECT_EQ(probe_->State(automatic->Handle()).defaultMaterial, static_cast<int>(debris::Material::LeafPaper));
    for (const headless::ParameterInfo& p : library_->Parameters()) {
        if (p.name == "Material") {
            EXPECT_EQ(negative->GetParameter(p.index), -1.0f) << "kept as the host sent it";
        }
    }

    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Picture a = SampleFrame(*automatic, frame);
        const Picture n = SampleFrame(*negative, frame);
        const Picture b = SampleFrame(*leafPaper, frame);
        ASSERT_TRUE(a == b) << "see " << Dump("auto", a) << " and " << Dump("leaf_paper", b);
        ASSERT_TRUE(n == b) << "see " << Dump("minus_one", n) << " and " << Dump("leaf_paper", b);
    }
    const PieceState state = Pieces(*leafPaper);
    EXPECT_TRUE(Pieces(*automatic) == state);
    EXPECT_TRUE(Pieces(*negative) == state);
    // The comparison means something only with pieces on the picture: the
    // final picture differs from the effect's own output where they are.
    EXPECT_GT(state.Alive(), 3);
    const std::vector<float> capture = probe_->Read(leafPaper->Handle(), "debris.capture");
    const std::vector<float> output = leafPaper->ReadPixelsFloat();
    ASSERT_EQ(capture.size(), output.size());
    int changed = 0;
    for (size_t i = 0; i < output.size(); i += 4) changed += std::abs(output[i + 3] - capture[i + 3]) > 0.1f ? 1 : 0;
    EXPECT_GT(changed, 10) << "no piece is drawn";
}

// At render scale 50% the main pass draws a half-size capture; the debris
// render stretches it over the host's whole viewport itself, so no scaled
// target is made and nothing is blitted. Pieces are drawn at full size too.
TEST_F(DebrisFrameGLTest, HalfRenderScaleShrinksTheCaptureButNotThePicture) {
    constexpr uint32_t kW = 64, kH = 36;
    // Solid pieces have no flutter and Collide 0 keeps the body from pushing
    // them: a seeded piece stays where it was put.
    auto instance = Instantiate(kW, kH, {{"Render_Scale", 3}, {"Material", kSolid}, {"Debris", 1}, {"Collide", 0}});
    ASSERT_TRUE(instance);
    // A still, opaque picture throws no pieces.
    const Picture input = fxtest::SolidPicture(kW, kH, 0.8f, 0.7f, 0.3f, 1.0f);
    instance->SetInput(input.data(), kW, kH);

    // The picture the base draw must give: the capture, filtered bilinearly
    // over the viewport's pixel centres, as a valid premultiplied colour.
    const auto stretched = [&](const std::vector<float>& capture, int cw, int ch) {
        std::vector<float> out(static_cast<size_t>(kW) * kH * 4);
        const auto texel = [&](int x, int y, int k) {
            x = std::clamp(x, 0, cw - 1);
            y = std::clamp(y, 0, ch - 1);
            return capture[(static_cast<size_t>(y) * cw + x) * 4 + k];
        };
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float sx = (x + 0.5f) * cw / kW - 0.5f, sy = (y + 0.5f) * ch / kH - 0.5f;
                const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
                const float fx = sx - x0, fy = sy - y0;
                float* o = &out[(static_cast<size_t>(y) * kW + x) * 4];
                for (int k = 0; k < 4; ++k)
                    o[k] = (texel(x0, y0, k) * (1 - fx) + texel(x0 + 1, y0, k) * fx) * (1 - fy) +
                           (texel(x0, y0 + 1, k) * (1 - fx) + texel(x0 + 1, y0 + 1, k) * fx) * fy;
                for (int k = 0; k < 3; ++k) o[k] = std::min(o[k], o[3]);
            }
        return out;
    };
    const auto pixel = [&](const std::vector<float>& rgba, uint32_t x, uint32_t y) {
        return &rgba[(static_cast<size_t>(y) * kW + x) * 4];
    };

    ASSERT_TRUE(instance->SetTime(1.0));
    ASSERT_TRUE(instance->Process());
    const FxProbeSnapshot s = probe_->State(instance->Handle());
    EXPECT_EQ(s.mainTarget, 2);
    EXPECT_EQ(s.renderWidth, 32);
    EXPECT_EQ(s.renderHeight, 18);
    int cw = 0, ch = 0;
    std::vector<float> capture = probe_->Read(instance->Handle(), "debris.capture", &cw, &ch);
    EXPECT_EQ(cw, 32);
    EXPECT_EQ(ch, 18);
    EXPECT_TRUE(probe_->Read(instance->Handle(), "scaled").empty()) << "a scaled target was made for a blit";
    EXPECT_EQ(Pieces(*instance).Alive(), 0);

    // Without pieces the picture is the stretched capture, everywhere in the
    // viewport. Two steps of RGBA8 allow for the rasteriser's 8-bit filter weights.
    constexpr float kFilterTol = 2.0f / 255.0f;
    std::vector<float> output = instance->ReadPixelsFloat();
    std::vector<float> expect = stretched(capture, cw, ch);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(pixel(output, x, y)[k], pixel(expect, x, y)[k], kFilterTol)
                    << "pixel " << x << "," << y << "; see " << Dump("half_scale", instance->ReadPixels(), kW, kH);

    // One red piece in front of the picture at the frame's centre.
    constexpr float kSizeFh = 0.2f, kZ = -0.3f;
    std::array<std::vector<float>, 4> stages;
    for (auto& stage : stages) stage.assign(debris::kPieceCount * 4, 0.0f);
    stages[0][0] = 0.5f;  // x
    stages[0][1] = 0.5f;  // y
    stages[1][0] = 1.0f;  // life
    stages[2][0] = kSizeFh;
    stages[2][3] = 1.4f;  // lifeS
    stages[3][0] = kZ;
    const char* names[4] = {"debris.s0", "debris.s1", "debris.s2", "debris.s3"};
    for (int st = 0; st < 4; ++st)
        ASSERT_TRUE(probe_->Write(instance->Handle(), names[st], stages[st], debris::kPieceCount, 1));
    std::vector<float> red(static_cast<size_t>(debris::kAtlasWidth) * debris::kAtlasHeight * 4);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 1.0f;
    ASSERT_TRUE(probe_->Write(instance->Handle(), "debris.atlas", red, debris::kAtlasWidth, debris::kAtlasHeight));

    ASSERT_TRUE(instance->SetTime(1.0 + kClipFrameSec));
    ASSERT_TRUE(instance->Process());
    output = instance->ReadPixelsFloat();
    capture = probe_->Read(instance->Handle(), "debris.capture", &cw, &ch);
    expect = stretched(capture, cw, ch);
    // The camera enlarges a nearer piece about the centre by 2 / (2 + z); the
    // piece reaches 1.7 of its sizes, and its solid core covers at least 0.41.
    const float persp = 2.0f / (2.0f + kZ);
    const float reachPx = kSizeFh * persp * 1.7f * kH, corePx = kSizeFh * persp * 0.41f * kH;
    int core = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const float d = std::hypot(x + 0.5f - kW * 0.5f, y + 0.5f - kH * 0.5f);
            const float* o = pixel(output, x, y);
            if (d < corePx * 0.8f) {
                ++core;
                EXPECT_GT(o[3], 0.8f) << "pixel " << x << "," << y;
                EXPECT_GT(o[0], o[1] + 0.15f) << "pixel " << x << "," << y << " is not the piece's red";
            } else if (d > reachPx + 1.0f) {
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(o[k], pixel(expect, x, y)[k], kFilterTol) << "pixel " << x << "," << y;
            }
        }
    EXPECT_GT(core, 8);
    if (HasFailure()) ADD_FAILURE() << "see " << Dump("half_scale_piece", instance->ReadPixels(), kW, kH);
}

}  // namespace
