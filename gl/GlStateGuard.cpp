#include "gl/GlStateGuard.h"

namespace fxgl {

GlStateGuard::GlStateGuard(GLuint hostFramebuffer) {
    drawFramebuffer_ = readFramebuffer_ = static_cast<GLint>(hostFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport_);
}

GlStateGuard::GlStateGuard() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
}

GlStateGuard::~GlStateGuard() {
    glUseProgram(0);
    for (int unit = kTextureUnitsUsed - 1; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

}  // namespace fxgl
