#include "EdgePasses.h"

#include "gst/GlslTexts.h"

namespace vyrigst {

bool EdgePasses::Build(EdgeProgram& edge, const char* fragmentSource, const char* samplerName, std::string& log) {
    if (!edge.program.Build(kGlsl_edge_vertex, fragmentSource, log)) return false;
    edge.pictureHeight = edge.program.Location("pictureHeight");
    glUseProgram(edge.program.Id());
    glUniform1i(edge.program.Location(samplerName), 0);
    glUseProgram(0);
    return true;
}

bool EdgePasses::Create(std::string& log) {
    if (!Build(premultiply_, kGlsl_edge_premultiply, "straightPicture", log) ||
        !Build(unpremultiply_, kGlsl_edge_unpremultiply, "premultipliedPicture", log)) {
        Release();
        return false;
    }
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    vertexArray_ = fxgl::VertexArray(name);
    name = 0;
    glGenFramebuffers(1, &name);
    outputFramebuffer_ = fxgl::Framebuffer(name);
    return true;
}

void EdgePasses::Release() {
    premultiply_.program.Release();
    unpremultiply_.program.Release();
    vertexArray_.Reset();
    outputFramebuffer_.Reset();
    input_ = InputTarget{};
}

bool EdgePasses::MakeInput(int width, int height) {
    input_ = InputTarget{};
    GLuint name = 0;
    glGenTextures(1, &name);
    input_.texture = fxgl::Texture(name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // As a host's layer texture: plug-ins may sample it between texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    name = 0;
    glGenFramebuffers(1, &name);
    input_.framebuffer = fxgl::Framebuffer(name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input_.texture.Id(), 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        input_ = InputTarget{};
        return false;
    }
    input_.width = width;
    input_.height = height;
    return true;
}

bool EdgePasses::Premultiply(GLuint straightTexture, int width, int height) {
    if ((input_.width != width || input_.height != height) && !MakeInput(width, height)) return false;
    Draw(premultiply_, input_.framebuffer.Id(), straightTexture, width, height);
    return true;
}

headless::HostTexture EdgePasses::Input() const {
    const auto width = static_cast<uint32_t>(input_.width), height = static_cast<uint32_t>(input_.height);
    return headless::HostTexture{input_.texture.Id(), width, height, width, height};
}

bool EdgePasses::Unpremultiply(GLuint premultipliedTexture, GLuint straightTexture, int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer_.Id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, straightTexture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) Draw(unpremultiply_, outputFramebuffer_.Id(), premultipliedTexture, width, height);
    // Let go of GStreamer's texture at once: an attachment would keep a
    // texture the buffer pool frees alive, and the framebuffer is ours.
    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer_.Id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

void EdgePasses::Draw(const EdgeProgram& edge, GLuint framebuffer, GLuint sourceTexture, int width, int height) const {
    // Every binding goes back to GL's default afterwards: the context is
    // GStreamer's, and its other elements expect it as they left it.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glUseProgram(edge.program.Id());
    glUniform1i(edge.pictureHeight, height);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sourceTexture);
    glBindVertexArray(vertexArray_.Id());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace vyrigst
