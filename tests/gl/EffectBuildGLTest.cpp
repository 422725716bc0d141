// GL instantiation of effects built on the framework, outside the plug-in: a
// body that does not compile must make instantiation fail cleanly.
#include <gtest/gtest.h>

#include <string>

#include "GlTestSupport.h"
#include "pipeline/FXBase.h"

namespace {

class BodyEffect : public FXBase {
public:
    explicit BodyEffect(const char* body) { ConfigureEffect(body, Make3D::On, debris::Material::LeafPaper, ScopeKind::FullFrame); }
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

TEST(EffectBuild, ABodyThatDoesNotCompileFailsInstantiationWithTheDriverLog) {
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

TEST(EffectBuild, AWorkingBodyInstantiatesAndReleasesEverything) {
    const GLuint first = NextName();
    {
        BodyEffect working("void main() { fragColor = srcPM(fxUV / maxUV); }\n");
        ASSERT_TRUE(working.InstantiateGL(protocol::Viewport{0, 0, 32, 32}));
        EXPECT_TRUE(working.DeInstantiateGL());
    }
    EXPECT_EQ(LiveNamesFrom(first, NextName() + 64), "");
}

}  // namespace
