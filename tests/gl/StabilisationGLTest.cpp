// The stabilisation and reveal passes on tiny pictures: the stabilised alpha
// smooths wavers and follows jumps, when each pass runs, the size of their
// targets, and the reveal history of changed neighbours.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "FieldPassSuite.h"

namespace {

using namespace fxtest;  // the field tests' own support

using StabilisationGLTest = FieldPassSuite;

struct StabRig {
    static constexpr int kSize = 16;
    fields::StabilisationState state;
    fxgl::RenderTarget input = MakeTarget(kSize, kSize, GL_RGBA8);
    fields::FieldSettings settings = DefaultSettings();  // "Person" scope: no Scope parameter
    bool hasReveal = true;

    GLuint Run(const FieldPrograms& p, const Image& picture, bool clamp = false, int renderW = 0, int renderH = 0) {
        Upload(input, picture);
        return fields::RunStabilisation(p.stab, p.reveal, p.quad, {input.TextureId(), kSize, kSize}, clamp, renderW,
                                        renderH, hasReveal, settings, kDt60, state);
    }
    Image Stabilised() const { return Read(state.stabilised.Latest()); }
    Image Reveal() const { return Read(state.reveal.Latest()); }
};

// One frame of a uniform grey picture; `blend` is the factor by which the
// stabilised alpha moves from the previous output to the current alpha.
struct AlphaFrame {
    const char* name;
    float alpha, blend;
};
const AlphaFrame kAlphaFrames[] = {
    {"warm-up passes through", 0.5f, 1.0f},         {"second warm-up frame too", 0.55f, 1.0f},
    {"a waver of 0.05 moves by amin", 0.5f, 0.28f}, {"a jump above 0.45 is followed at once", 1.0f, 1.0f},
    {"down to transparent at once", 0.0f, 1.0f},
};

TEST_F(StabilisationGLTest, StabilisationSmoothsWaversAndFollowsJumps) {
    StabRig rig;
    float previous = 0.0f;
    for (const AlphaFrame& f : kAlphaFrames) {
        SCOPED_TRACE(f.name);
        rig.Run(P(), Solid(StabRig::kSize, StabRig::kSize, Premultiply(0.5f, 0.5f, 0.5f, f.alpha)));
        const Rgba out = rig.Stabilised().At(5, 5);
        const float current = std::round(f.alpha * 255.0f) / 255.0f;  // as the RGBA8 input holds it
        EXPECT_NEAR(out[3], previous + f.blend * (current - previous), kByteTol);
        EXPECT_NEAR(out[0], 0.5f * out[3], kByteTol) << "colour is the current straight colour times the new alpha";
        previous = out[3];
    }
}

TEST_F(StabilisationGLTest, NearlyTransparentPixelKeepsThePreviousColour) {
    StabRig rig;
    for (int frame = 0; frame < 3; ++frame)
        rig.Run(P(), Solid(StabRig::kSize, StabRig::kSize, Premultiply(1, 0, 0, 0.1f)));
    // Green at alpha 5/255 (at most 0.02): the red from before stays.
    rig.Run(P(), Solid(StabRig::kSize, StabRig::kSize, {0, 5 / 255.0f, 0, 5 / 255.0f}));
    const Rgba faded = rig.Stabilised().At(5, 5);
    EXPECT_GT(faded[3], 0.05f) << "alpha eases down by amin";
    EXPECT_NEAR(faded[0], faded[3], kByteTol);
    EXPECT_LT(faded[1], 0.5f / 255.0f);
    // Green at alpha 8/255 (above 0.02): its own colour.
    rig.Run(P(), Solid(StabRig::kSize, StabRig::kSize, {0, 8 / 255.0f, 0, 8 / 255.0f}));
    const Rgba own = rig.Stabilised().At(5, 5);
    EXPECT_LT(own[0], 0.5f / 255.0f);
    EXPECT_NEAR(own[1], own[3], kByteTol);
}

struct DecisionCase {
    const char* name;
    bool personScope;
    float edgeSmooth;
    bool reveal, hasReveal;
    bool expectStab, expectReveal;
};
const DecisionCase kDecisionCases[] = {
    {"full frame, no reveal", false, 0.8f, false, true, false, false},
    {"person with Edge_Smooth 0", true, 0.0f, false, true, false, false},
    {"person with Edge_Smooth", true, 0.8f, false, true, true, false},
    {"reveal alone", false, 0.0f, true, true, true, true},
    {"reveal asked of an effect without it", false, 0.8f, true, false, false, false},
};

TEST_F(StabilisationGLTest, StabilisationRunsOnlyWhenMaskingOrRevealNeedIt) {
    // Alpha wavers from 0.2 to 0.3: smoothing would hold it back, a copy does not.
    const Image first = Solid(StabRig::kSize, StabRig::kSize, Premultiply(1, 1, 1, 0.2f));
    const Image second = Solid(StabRig::kSize, StabRig::kSize, Premultiply(1, 1, 1, 0.3f));
    for (const DecisionCase& c : kDecisionCases) {
        SCOPED_TRACE(c.name);
        StabRig rig;
        rig.settings.personScope = c.personScope;
        rig.settings.edgeSmooth = c.edgeSmooth;
        rig.settings.revealRequested = c.reveal;
        rig.hasReveal = c.hasReveal;
        GLuint current = 0;
        for (int frame = 0; frame < 3; ++frame) current = rig.Run(P(), first);
        current = rig.Run(P(), second);
        EXPECT_EQ(current != rig.input.TextureId(), c.expectStab);
        EXPECT_EQ(rig.state.stabActive, c.expectStab);
        EXPECT_EQ(rig.state.revealActive, c.expectReveal);
        EXPECT_EQ(rig.state.reveal.side[0].Exists() || rig.state.reveal.side[1].Exists(), c.expectReveal)
            << "the reveal pair exists only while the reveal runs";
        if (!c.expectStab) {
            EXPECT_FALSE(rig.state.stabilised.side[0].Exists()) << "nothing is created for a pass that does not run";
            continue;
        }
        EXPECT_EQ(current, rig.state.stabilised.Latest().TextureId());
        // Reveal alone runs with Edge_Smooth 0: amin is 1 and the pass copies its input.
        const float expectAlpha = c.edgeSmooth > 0.001f ? 0.2f + 0.28f * 0.1f : 0.3f;
        EXPECT_NEAR(rig.Stabilised().At(3, 3)[3], expectAlpha, kByteTol);
    }
}

TEST_F(StabilisationGLTest, StabilisationTargetsFollowTheSizeRuleAndComeBackWhenMissing) {
    StabRig rig;
    const Image picture = Solid(StabRig::kSize, StabRig::kSize, Premultiply(1, 1, 1, 1));
    rig.Run(P(), picture, true, 12, 20);  // scaled frame: clamped to 12 x 16
    EXPECT_EQ(rig.state.width, 12);
    EXPECT_EQ(rig.state.height, 16);
    EXPECT_EQ(rig.state.stabilised.Latest().Width(), 12);
    EXPECT_FALSE(rig.state.reveal.side[0].Exists()) << "no reveal pair while the reveal is off";

    for (int frame = 0; frame < 3; ++frame) rig.Run(P(), picture);
    EXPECT_EQ(rig.state.stabilised.Latest().Width(), StabRig::kSize) << "a new size re-creates the pairs";
    EXPECT_EQ(rig.state.stabCounter, 0);
    EXPECT_EQ(rig.state.revealCounter, 2) << "counts down only in frames with the reveal";

    // The reveal switched on: its history is made at the stabilisation's
    // size and starts over, the stabilised picture and its warm state stay.
    const GLuint stabilisedTexture = rig.state.stabilised.side[0].TextureId();
    rig.settings.revealRequested = true;
    rig.Run(P(), picture);
    EXPECT_TRUE(rig.state.reveal.side[0].Exists());
    EXPECT_TRUE(rig.state.reveal.side[1].Exists());
    EXPECT_EQ(rig.state.reveal.Latest().Height(), StabRig::kSize);
    EXPECT_EQ(rig.state.revealCounter, 1);
    EXPECT_EQ(rig.state.stabCounter, 0);
    EXPECT_EQ(rig.state.stabilised.side[0].TextureId(), stabilisedTexture);

    // As after a failed creation of the reveal pair: the history comes back.
    rig.state.reveal.side[1].Release();
    rig.Run(P(), picture);
    EXPECT_TRUE(rig.state.reveal.side[1].Exists());
    EXPECT_EQ(rig.state.revealCounter, 1);

    // Switched off again, the pair goes; so it does when the stabilisation stops too.
    rig.settings.revealRequested = false;
    rig.Run(P(), picture);
    EXPECT_FALSE(rig.state.reveal.side[0].Exists() || rig.state.reveal.side[1].Exists());
    EXPECT_EQ(rig.state.stabilised.side[0].TextureId(), stabilisedTexture);
    rig.settings.revealRequested = true;
    rig.Run(P(), picture);
    rig.settings.revealRequested = false;
    rig.settings.personScope = false;
    rig.Run(P(), picture);
    EXPECT_FALSE(rig.state.reveal.side[0].Exists() || rig.state.reveal.side[1].Exists());
    rig.settings.personScope = true;

    // A missing second stabilisation member re-creates everything.
    rig.state.stabilised.side[1].Release();
    rig.Run(P(), picture);
    EXPECT_TRUE(rig.state.stabilised.side[0].Exists());
    EXPECT_TRUE(rig.state.stabilised.side[1].Exists());
    EXPECT_EQ(rig.state.stabCounter, 1);
}

// Black picture with a white square of `blockSize` texels at (6, 6).
Image BlockPicture(int blockSize) {
    return Fill(StabRig::kSize, StabRig::kSize, [blockSize](int x, int y) {
        const bool inBlock = x >= 6 && x < 6 + blockSize && y >= 6 && y < 6 + blockSize;
        return inBlock ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
    });
}

struct RevealCase {
    const char* name;
    int blockSize, probeX, probeY;
    float expectRaw;
};
const RevealCase kRevealCases[] = {
    {"single pixel is noise", 1, 6, 6, 0.0f},
    {"2x2 block at its pixels", 2, 7, 6, 0.648f},  // smoothstep(2.5, 5, 4)
    {"2x2 block, texel beside it", 2, 8, 6, 0.0f},
    {"2x2 block, diagonal texel", 2, 8, 8, 0.0f},
    {"3x3 block at its centre", 3, 7, 7, 1.0f},
};

TEST_F(StabilisationGLTest, RevealCountsChangedNeighbours) {
    for (const RevealCase& c : kRevealCases) {
        SCOPED_TRACE(c.name);
        StabRig rig;
        rig.settings.revealRequested = true;
        for (int frame = 0; frame < 2; ++frame) rig.Run(P(), BlockPicture(0));
        rig.Run(P(), BlockPicture(c.blockSize));
        const Image reveal = rig.Reveal();
        EXPECT_NEAR(reveal.At(c.probeX, c.probeY)[1], c.expectRaw, kByteTol);
        EXPECT_NEAR(reveal.At(c.probeX, c.probeY)[0], c.expectRaw, kByteTol) << "the trail starts at raw";
        EXPECT_EQ(reveal.At(0, 0)[1], 0.0f);
        DumpOnFailure("reveal_block", reveal);
    }
}

TEST_F(StabilisationGLTest, RevealReportsNothingWhileWarmingUpEvenAfterARestart) {
    StabRig rig;
    rig.settings.revealRequested = true;
    rig.settings.personScope = false;
    const Image black = BlockPicture(0);
    const Image white = Solid(StabRig::kSize, StabRig::kSize, {1, 1, 1, 1});
    rig.Run(P(), black);
    rig.Run(P(), white);
    EXPECT_EQ(rig.Reveal().MaxAbs(0), 0.0f) << "second frame";
    EXPECT_EQ(rig.Reveal().MaxAbs(1), 0.0f) << "second frame";
    rig.Run(P(), black);
    EXPECT_NEAR(rig.Reveal().Min(1), 1.0f, kByteTol) << "third frame sees the change everywhere";

    // Switched off and on again: the history from before must not come back.
    rig.settings.revealRequested = false;
    rig.Run(P(), black);
    rig.settings.revealRequested = true;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        rig.Run(P(), frame == 0 ? white : black);
        EXPECT_EQ(rig.Reveal().MaxAbs(0), 0.0f);
        EXPECT_EQ(rig.Reveal().MaxAbs(1), 0.0f);
    }
}

}  // namespace
