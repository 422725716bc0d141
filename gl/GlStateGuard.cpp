#include "gl/GlStateGuard.h"

#include <algorithm>

namespace fxgl {

HostBindings HostBindings::Read() {
    HostBindings b;
    glGetIntegerv(GL_CURRENT_PROGRAM, &b.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &b.vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &b.arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &b.elementBuffer);  // the vertex array's
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &b.packBuffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &b.unpackBuffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &b.unpackAlignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &b.unpackRowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &b.unpackSkipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &b.unpackSkipPixels);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &b.activeUnit);
    for (int unit = 0; unit < kShadowedUnits; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.textures[unit]);
        glGetIntegerv(GL_SAMPLER_BINDING, &b.samplers[unit]);
    }
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &b.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, b.viewport);
    return b;
}

void HostBindings::Restore() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    for (int unit = kShadowedUnits - 1; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[unit]));
        glBindSampler(static_cast<GLuint>(unit), static_cast<GLuint>(samplers[unit]));
    }
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glUseProgram(static_cast<GLuint>(program));
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    // The element buffer belongs to the vertex array, which the plug-in never
    // changes; binding it again only matters where there is one to give back.
    if (elementBuffer != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBuffer));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, unpackSkipRows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpackSkipPixels);
}

GlStateGuard::GlStateGuard(GLuint hostFramebuffer) {
    drawFramebuffer_ = readFramebuffer_ = static_cast<GLint>(hostFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    shadow_.emplace(hostFramebuffer, kTextureUnitsUsed);
    // Set once here, and as the default state they are also what the host
    // gets back.
    UseDrawDefaults();
}

GlStateGuard::GlStateGuard() : host_(HostBindings::Read()) {
    drawFramebuffer_ = host_->drawFramebuffer;
    readFramebuffer_ = host_->readFramebuffer;
    std::copy(host_->viewport, host_->viewport + 4, viewport_);
    // What the plug-in's uploads, draws and clean-ups take for granted: an
    // upload must read the plug-in's memory, not a buffer of the host's.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE0);
}

GlStateGuard::~GlStateGuard() {
    if (host_) {
        host_->Restore();
        return;
    }
    // Only what the frame left different from the default state, or never
    // touched and so does not know.
    const BindingShadow& s = shadow_->Shadow();
    UseProgram(0);
    for (int unit = kShadowedUnits - 1; unit >= 0; --unit)
        if (s.textures[unit] != 0) BindTexture(static_cast<GLuint>(unit), 0);
    for (int unit = 0; unit < kShadowedUnits; ++unit)
        if (s.samplers[unit] != 0) BindSampler(static_cast<GLuint>(unit), 0);
    ActiveUnit(0);
    BindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);  // no pass binds one; a host may have
    BindFramebuffers(static_cast<GLuint>(drawFramebuffer_), static_cast<GLuint>(readFramebuffer_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

}  // namespace fxgl
