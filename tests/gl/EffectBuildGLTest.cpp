// GL instantiation of effects built on the framework, outside the plug-in: a
// body that does not compile must make instantiation fail cleanly, and GL
// de-initialisation followed by a new initialisation keeps the bookkeeping
// that outlives the GL objects.
#include <gtest/gtest.h>

#include <string>

#include "GlTestSupport.h"
#include "gl/GlStateGuard.h"
#include "pipeline/FXBase.h"

// The in-process window into the state; the plug-in's test probe is not linked here.
struct FxTestAccess {
    static uint32_t DebrisFrames(const FXBase& fx) { return fx.debrisClock_.frameCounter; }
    static bool DebrisCaptureExists(const FXBase& fx) { return fx.gpu_ && fx.gpu_->debris.targets.capture.Exists(); }
};

namespace {

class BodyEffect : public FXBase {
public:
    explicit BodyEffect(const char* body) {
        ConfigureEffect(body, Make3D::On, debris::Material::LeafPaper, ScopeKind::FullFrame);
    }
};

// Every GL name handed out since `first` is gone again.
std::string LiveNamesFrom(GLuint first, GLuint end) {
    std::string live;
    for (GLuint n = first; n < end; ++n) {
        if (glIsTexture(n)) live += "texture " + std::to_string(n) + "; ";
        if (glIsFramebuffer(n)) live += "framebuffer " + std::to_string(n) + "; ";
        if (glIsBuffer(n)) live += "buffer " + std::to_string(n) + "; ";
        if (glIsVertexArray(n)) live += "vertex array " + std::to_string(n) + "; ";
        if (glIsProgram(n)) live += "program " + std::to_string(n) + "; ";
        if (glIsShader(n)) live += "shader " + std::to_string(n) + "; ";
    }
    return live;
}

GLuint NextName() {
    // Mesa hands out names above the highest in use; every kind shares the
    // counter closely enough for a range check when we look at all of them.
    GLuint t = 0;
    glGenTextures(1, &t);
    glDeleteTextures(1, &t);
    const GLuint p = glCreateProgram();
    glDeleteProgram(p);
    return std::max(t, p);
}

TEST(EffectBuildGLTest, ABodyThatDoesNotCompileFailsInstantiationWithTheDriverLog) {
    const GLuint first = NextName();
    BodyEffect broken("void main() { fragColor = vec4(notDeclaredAnywhere); }\n");
    testing::internal::CaptureStdout();
    const bool ok = broken.InstantiateGL(protocol::Viewport{0, 0, 32, 32});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(printed.find("Fragment Shader error: "), std::string::npos) << printed;
    EXPECT_EQ(LiveNamesFrom(first, NextName() + 64), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(EffectBuildGLTest, AWorkingBodyInstantiatesAndReleasesEverything) {
    const GLuint first = NextName();
    {
        BodyEffect working("void main() { fragColor = srcPM(fxUV / maxUV); }\n");
        ASSERT_TRUE(working.InstantiateGL(protocol::Viewport{0, 0, 32, 32}));
        EXPECT_TRUE(working.DeInstantiateGL());
    }
    EXPECT_EQ(LiveNamesFrom(first, NextName() + 64), "");
}

TEST(EffectBuildGLTest, GlReinitialisationKeepsTheDebrisCounterAndRecreatesTargets) {
    BodyEffect effect("void main() { fragColor = srcPM(fxUV / maxUV); }\n");
    protocol::ParameterStore& params = effect.Parameters();
    ASSERT_TRUE(params.Set(params.Find("Material"), debris::MaterialOptionValue(debris::Material::LeafPaper)));
    ASSERT_TRUE(params.Set(params.Find("Debris"), 1.0f));

    const protocol::Viewport viewport{0, 0, 32, 32};
    fxgl::Texture input;
    {
        GLuint id = 0;
        glGenTextures(1, &id);
        input = fxgl::Texture(id);
    }
    glBindTexture(GL_TEXTURE_2D, input.Id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    fxgl::RenderTarget host;  // the surfaceless context has no default framebuffer
    {
        fxgl::GlStateGuard call;
        ASSERT_TRUE(host.Create(32, 32, GL_RGBA8));
    }
    ffgl::FFGLTextureStruct texture{32, 32, 32, 32, input.Id()};
    ffgl::FFGLTextureStruct* textures[] = {&texture};
    const ffgl::ProcessOpenGLStruct frame{1, textures, host.FramebufferId()};

    ASSERT_TRUE(effect.InstantiateGL(viewport));
    glBindFramebuffer(GL_FRAMEBUFFER, host.FramebufferId());
    glViewport(0, 0, 32, 32);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(effect.ProcessOpenGL(frame));
    const uint32_t before = FxTestAccess::DebrisFrames(effect);
    ASSERT_EQ(before, 3u);

    ASSERT_TRUE(effect.DeInstantiateGL());
    EXPECT_FALSE(FxTestAccess::DebrisCaptureExists(effect));
    EXPECT_EQ(FxTestAccess::DebrisFrames(effect), before);

    ASSERT_TRUE(effect.InstantiateGL(viewport));
    glBindFramebuffer(GL_FRAMEBUFFER, host.FramebufferId());
    glViewport(0, 0, 32, 32);
    ASSERT_TRUE(effect.ProcessOpenGL(frame));
    EXPECT_TRUE(FxTestAccess::DebrisCaptureExists(effect));
    EXPECT_EQ(FxTestAccess::DebrisFrames(effect), before + 1);
    EXPECT_TRUE(effect.DeInstantiateGL());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
