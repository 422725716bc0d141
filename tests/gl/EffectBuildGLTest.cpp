// GL instantiation of effects built on the framework, outside the plug-in: a
// body that does not compile must make instantiation fail cleanly, and GL
// de-initialisation followed by a new initialisation keeps the bookkeeping
// that outlives the GL objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "gl/GlStateGuard.h"
#include "pipeline/FXBase.h"

// The in-process window into the state; the plug-in's test probe is not linked here.
struct FxTestAccess {
    static const perf::PassGroupRecord& Groups(const FXBase& fx) { return fx.ranGroups_; }
    static GLuint MainProgram(const FXBase& fx) { return fx.gpu_->main.CurrentProgram().Id(); }
    static GLuint MaskField(const FXBase& fx) { return fx.gpu_->mask.targets.smoothed.Latest().TextureId(); }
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

// An effect that overrides every hook, records where each is called and sets
// a uniform of its own before the draw, as an effect class would.
class HookedEffect : public FXBase {
public:
    HookedEffect() {
        ConfigureEffect("uniform float hookRed;\nvoid main() { fragColor = vec4(hookRed, 0.0, 0.0, 1.0); }\n",
                        Make3D::On, debris::Material::LeafPaper, ScopeKind::FullFrame);
    }
    std::vector<std::string> calls;
    std::string misplaced;  // what a hook found out of place

private:
    static GLint Get(GLenum name) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    static std::string Groups(const FXBase& fx) {
        std::string names;
        const perf::PassGroupRecord& r = FxTestAccess::Groups(fx);
        for (int i = 0; i < r.count; ++i) names += perf::PassGroupName(static_cast<int>(r.ran[i])) + std::string(" ");
        return names;
    }
    // Without moving the active unit the pipeline knows of.
    static GLint TextureOn(GLint unit) {
        const GLint active = Get(GL_ACTIVE_TEXTURE);
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        const GLint texture = Get(GL_TEXTURE_BINDING_2D);
        glActiveTexture(static_cast<GLenum>(active));
        return texture;
    }
    void Check(bool ok, const std::string& what) {
        if (!ok) misplaced += calls.back() + ": " + what + "; ";
    }
    void Update() override {
        calls.emplace_back("update");
        Check(Clock().frame == frames_ + 1, "the clock has not advanced");
        ++frames_;
    }
    void AfterFields() override {
        calls.emplace_back("after-fields");
        Check(Groups(*this) == "stab fields ", "groups begun: " + Groups(*this));
        Check(Get(GL_DRAW_FRAMEBUFFER_BINDING) == static_cast<GLint>(host), "not the host's framebuffer");
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        Check(viewport[2] == 32 && viewport[3] == 32, "not the host's viewport");
    }
    void BeforeDraw() override {
        calls.emplace_back("before-draw");
        Check(Get(GL_CURRENT_PROGRAM) == static_cast<GLint>(FxTestAccess::MainProgram(*this)),
              "main program not bound");
        Check(TextureOn(pipeline::kMainMaskUnit) == static_cast<GLint>(FxTestAccess::MaskField(*this)),
              "mask not bound");
        const GLint red = glGetUniformLocation(static_cast<GLuint>(Get(GL_CURRENT_PROGRAM)), "hookRed");
        Check(red >= 0, "no hookRed");
        glUniform1f(red, 0.75f);
    }
    void AfterDraw() override {
        calls.emplace_back("after-draw");
        unsigned char pixel[4] = {};
        glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        Check(pixel[0] == 191, "the draw is not done: red " + std::to_string(pixel[0]));
        Check(TextureOn(pipeline::kMainMaskUnit) == static_cast<GLint>(FxTestAccess::MaskField(*this)), "mask unbound");
    }

public:
    GLuint host = 0;

private:
    int frames_ = 0;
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

// An effect that overrides the hooks has each called once a frame, in frame
// order, where it is promised: the update after the clock's step, the
// after-fields hook with the fields done and the host's framebuffer and
// viewport back, the before-draw hook with the main program and its textures
// bound (a uniform it sets reaches the draw) and the after-draw hook after the
// draw, before any unit is unbound.
TEST(EffectBuildGLTest, AnEffectsHooksAreCalledAtTheirPlaces) {
    HookedEffect effect;
    const protocol::Viewport viewport{0, 0, 32, 32};
    const auto picture = fxtest::SolidPicture(32, 32, 0.5f, 0.5f, 0.5f, 1.0f);
    fxgl::Texture input;
    {
        GLuint id = 0;
        glGenTextures(1, &id);
        input = fxgl::Texture(id);
    }
    glBindTexture(GL_TEXTURE_2D, input.Id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    fxgl::RenderTarget host;
    {
        fxgl::GlStateGuard call;
        ASSERT_TRUE(host.Create(32, 32, GL_RGBA8));
    }
    effect.host = host.FramebufferId();
    ffgl::FFGLTextureStruct texture{32, 32, 32, 32, input.Id()};
    ffgl::FFGLTextureStruct* textures[] = {&texture};
    const ffgl::ProcessOpenGLStruct frame{1, textures, host.FramebufferId()};

    ASSERT_TRUE(effect.InstantiateGL(viewport));
    glBindFramebuffer(GL_FRAMEBUFFER, host.FramebufferId());
    glViewport(0, 0, 32, 32);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(effect.ProcessOpenGL(frame));
    const std::vector<std::string> once = {"update", "after-fields", "before-draw", "after-draw"};
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(effect.calls, expected);
    EXPECT_EQ(effect.misplaced, "");
    EXPECT_TRUE(effect.DeInstantiateGL());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    {
        fxgl::GlStateGuard call;
        host.Release();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
