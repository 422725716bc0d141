// The element's alpha conversions against the renderer's CPU conversions for
// every colour and alpha byte: the GPU passes compute in float, and must give
// the renderer's integer results, row order included, for every input.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PixelConvert.h"
#include "gst/EdgePasses.h"
#include "host/GlContext.h"

namespace {

constexpr int kSide = 256;  // x: the colour byte, y: the alpha byte

GLuint MakeTexture(const std::vector<uint8_t>& rgba) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // No mipmaps, as GStreamer's textures: a mipmapping filter would leave it incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

std::vector<uint8_t> ReadTexture(GLuint texture) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> rgba(kSide * kSide * 4);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return rgba;
}

// Every colour byte against every alpha byte, in three channels that differ.
std::vector<uint8_t> AllPairs() {
    std::vector<uint8_t> rgba(kSide * kSide * 4);
    for (int a = 0; a < kSide; ++a) {
        for (int c = 0; c < kSide; ++c) {
            uint8_t* px = &rgba[(a * kSide + c) * 4];
            px[0] = static_cast<uint8_t>(c);
            px[1] = static_cast<uint8_t>(255 - c);
            px[2] = static_cast<uint8_t>((c * 7) & 255);
            px[3] = static_cast<uint8_t>(a);
        }
    }
    return rgba;
}

size_t Mismatches(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, std::string& first) {
    size_t count = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        if (count++ == 0) {
            const size_t pixel = i / 4;
            first = "pixel " + std::to_string(pixel % kSide) + "," + std::to_string(pixel / kSide) + " channel " +
                    std::to_string(i % 4) + ": " + std::to_string(actual[i]) + " instead of " +
                    std::to_string(expected[i]);
        }
    }
    return count;
}

class EdgePassesGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        context_ = headless::GlContext::Create(error);
        if (context_ == nullptr) GTEST_SKIP() << "no GL context: " << error;
        ASSERT_TRUE(edges_.Create(error)) << error;
    }
    void TearDown() override {
        if (context_ == nullptr) return;
        edges_.Release();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    std::unique_ptr<headless::GlContext> context_;
    vyrigst::EdgePasses edges_;
};

TEST_F(EdgePassesGLTest, PremultiplyEqualsTheRenderersForEveryByte) {
    const std::vector<uint8_t> straight = AllPairs();
    const GLuint input = MakeTexture(straight);
    ASSERT_TRUE(edges_.Premultiply(input, kSide, kSide));
    // GStreamer's rows run top-down, the plug-in's bottom-up: the renderer
    // flips as it converts, and so must the pass.
    std::vector<uint8_t> expected(straight.size());
    render::PremultiplyFlip(straight.data(), kSide * 4, kSide, kSide, expected.data());
    std::string first;
    EXPECT_EQ(Mismatches(ReadTexture(edges_.Input().id), expected, first), 0u) << first;
    glDeleteTextures(1, &input);
}

TEST_F(EdgePassesGLTest, UnpremultiplyEqualsTheRenderersForEveryByte) {
    // Colours above their alpha included: both sides clamp them.
    const std::vector<uint8_t> premultiplied = AllPairs();
    const GLuint input = MakeTexture(premultiplied);
    const GLuint output = MakeTexture(std::vector<uint8_t>(kSide * kSide * 4));
    ASSERT_TRUE(edges_.Unpremultiply(input, output, kSide, kSide));
    std::vector<uint8_t> expected(premultiplied.size());
    render::UnpremultiplyFlip(premultiplied.data(), kSide, kSide, expected.data(), kSide * 4);
    std::string first;
    EXPECT_EQ(Mismatches(ReadTexture(output), expected, first), 0u) << first;
    glDeleteTextures(1, &input);
    glDeleteTextures(1, &output);
}

}  // namespace
