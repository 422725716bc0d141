#include "gl/GlStateGuard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fxgl {
namespace {

bool g_checkShadow = false;

// Every binding the shadow claims to know that the driver has otherwise,
// as text (empty when they agree).
std::string ShadowDifferences(const BindingShadow& s) {
    std::string out;
    const auto compare = [&out](const char* what, GLuint known, GLint actual) {
        if (known == kUnknownBinding || known == static_cast<GLuint>(actual)) return;
        out += std::string(what) + ": shadow " + std::to_string(known) + ", driver " + std::to_string(actual) + "; ";
    };
    GLint value = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    compare("program", s.program, value);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    compare("vertex array", s.vertexArray, value);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    compare("draw framebuffer", s.drawFramebuffer, value);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    compare("read framebuffer", s.readFramebuffer, value);
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    compare("active unit", s.activeUnit, active - GL_TEXTURE0);
    for (int unit = 0; unit < kShadowedUnits; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        const std::string name = " on unit " + std::to_string(unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        compare(("texture" + name).c_str(), s.textures[unit], value);
        glGetIntegerv(GL_SAMPLER_BINDING, &value);
        compare(("sampler" + name).c_str(), s.samplers[unit], value);
    }
    glActiveTexture(static_cast<GLenum>(active));
    if (s.drawDefaults) {
        for (GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND, GL_CULL_FACE})
            if (glIsEnabled(cap)) out += "capability " + std::to_string(cap) + " enabled; ";
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        if (!(mask[0] && mask[1] && mask[2] && mask[3])) out += "colour mask not full; ";
        GLint polygonMode[2] = {GL_FILL, GL_FILL};
        glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        if (polygonMode[0] != GL_FILL) out += "polygon mode not fill; ";
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &value);
        if (value != 0) out += "pixel-unpack buffer " + std::to_string(value) + " bound; ";
    }
    return out;
}

}  // namespace

void CheckShadowOnClose(bool on) { g_checkShadow = on; }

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
    BindingShadow known;
    known.drawFramebuffer = static_cast<GLuint>(host_->drawFramebuffer);
    known.readFramebuffer = static_cast<GLuint>(host_->readFramebuffer);
    for (int unit = 0; unit < kShadowedUnits; ++unit) {
        known.textures[unit] = static_cast<GLuint>(host_->textures[unit]);
        known.samplers[unit] = static_cast<GLuint>(host_->samplers[unit]);
    }
    known.drawDefaults = false;  // nothing here draws; the host keeps its own
    shadow_.emplace(known);
}

GlStateGuard::~GlStateGuard() {
    const BindingShadow& s = shadow_->Shadow();
    if (g_checkShadow) {
        const std::string differences = ShadowDifferences(s);
        if (!differences.empty()) {
            std::fprintf(stderr, "a binding was made behind the binding shadow: %s\n", differences.c_str());
            std::abort();
        }
    }
    if (host_) {
        host_->Restore();
        return;
    }
    // Only what the frame left different from the default state, or never
    // touched and so does not know.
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
