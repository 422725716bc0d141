// What reaches the host's log: failures once per cause, each on one line,
// and nothing while all is well or without a log callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GlTestSupport.h"

namespace {

std::vector<std::string> g_logLines;
void FFGL_CALL CollectLogLine(char* message) { g_logLines.emplace_back(message); }

// Failures reach the host's log once per cause, and nothing while all is well.
class HostLogGLTest : public fxtest::TestingPluginSuite {
protected:
    void SetUp() override {
        fxtest::TestingPluginSuite::SetUp();
        g_logLines.clear();
        ASSERT_TRUE(library_->SetLogCallback(&CollectLogLine));
    }
    void TearDown() override {
        library_->SetLogCallback(nullptr);
        fxtest::TestingPluginSuite::TearDown();
    }
};

std::string Lines() {
    std::string all;
    for (const std::string& line : g_logLines) all += line + "\n";
    return all;
}

TEST_F(HostLogGLTest, ACleanRunSaysNothing) {
    auto instance = Instantiate(32, 18, {{"Scope", 1}, {"Debris", 1}});
    ASSERT_TRUE(instance);
    const auto picture = fxtest::SolidPicture(32, 18, 0.5f, 0.4f, 0.3f, 1);
    instance->SetInput(picture.data(), 32, 18);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(instance->Process());
    instance.reset();
    EXPECT_EQ(Lines(), "");
}

TEST_F(HostLogGLTest, AFrameRefusedAgainAndAgainIsSaidOnce) {
    auto instance = Instantiate(32, 18);
    ASSERT_TRUE(instance);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(instance->ProcessWithoutInput());
    ASSERT_EQ(g_logLines.size(), 1u) << Lines();
    EXPECT_NE(g_logLines[0].find("no input texture"), std::string::npos) << Lines();
    EXPECT_EQ(g_logLines[0].find('\n'), std::string::npos);

    // Another cause is said once too; the first stays said.
    ffgl::FFGLTextureStruct empty{0, 0, 0, 0, 0};
    ffgl::FFGLTextureStruct* inputs[1] = {&empty};
    ffgl::ProcessOpenGLStruct frame{1, inputs, instance->HostFramebuffer()};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(library_->CallPointer(ffgl::kProcessOpenGL, &frame, instance->Handle()).UIntValue, ffgl::kFailure);
    EXPECT_FALSE(instance->ProcessWithoutInput());
    ASSERT_EQ(g_logLines.size(), 2u) << Lines();
    EXPECT_NE(g_logLines[1].find("no size"), std::string::npos) << Lines();

    // Each instance keeps its own memory.
    auto second = Instantiate(32, 18);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->ProcessWithoutInput());
    EXPECT_EQ(g_logLines.size(), 3u) << Lines();
}

TEST_F(HostLogGLTest, NothingIsSentWithoutACallback) {
    library_->SetLogCallback(nullptr);
    auto instance = Instantiate(32, 18);
    ASSERT_TRUE(instance);
    EXPECT_FALSE(instance->ProcessWithoutInput());
    EXPECT_EQ(Lines(), "");
}

// A deleted texture as input, and a frame called with another context
// current, are refused with one line to the host's log and no GL error in the
// context that is current.
TEST_F(HostLogGLTest, AnInputThatIsNoTextureOrAnotherContextIsRefusedWithoutAnError) {
    auto instance = Instantiate(32, 18);
    ASSERT_TRUE(instance);
    GLuint deleted = 0;
    glGenTextures(1, &deleted);
    glBindTexture(GL_TEXTURE_2D, deleted);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &deleted);
    ffgl::FFGLTextureStruct texture{32, 18, 32, 18, deleted};
    ffgl::FFGLTextureStruct* inputs[1] = {&texture};
    ffgl::ProcessOpenGLStruct frame{1, inputs, instance->HostFramebuffer()};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(library_->CallPointer(ffgl::kProcessOpenGL, &frame, instance->Handle()).UIntValue, ffgl::kFailure);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(g_logLines.size(), 1u) << Lines();
    EXPECT_NE(g_logLines[0].find("not a texture"), std::string::npos) << Lines();

    const auto picture = fxtest::SolidPicture(32, 18, 0.5f, 0.4f, 0.3f, 1);
    instance->SetInput(picture.data(), 32, 18);
    texture.Handle = instance->Input().id;
    std::string error;
    {
        auto other = headless::GlContext::Create(error);  // current from here on
        ASSERT_TRUE(other) << error;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(library_->CallPointer(ffgl::kProcessOpenGL, &frame, instance->Handle()).UIntValue,
                      ffgl::kFailure);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "in the other context";
    }
    fxtest::Context().MakeCurrent();
    ASSERT_EQ(g_logLines.size(), 2u) << Lines();
    EXPECT_NE(g_logLines[1].find("another GL context"), std::string::npos) << Lines();
    EXPECT_TRUE(instance->Process()) << "back in its own context";
}

}  // namespace
