/*
 * Saves the host's GL state around the plug-in's calls and gives it back, in one of two ways. The
 * frame constructor reads only the viewport from the driver and seeds a ShadowScope with the
 * host's framebuffer. The no-argument constructor reads every binding and draw state into host_
 * through HostBindings::Read, resets the pixel-store, program and unit state uploads rely on, and
 * seeds the shadow from the values it read. The destructor either restores host_ in full, after
 * dropping names deleted during the call, or undoes a frame's bindings through the shadow's
 * setters.
 */
#include "gl/GlStateGuard.h"

#include <algorithm>

#ifdef FX_SHADOW_CHECK
#include "gl/ShadowCheck.h"
#endif

namespace fxgl {
namespace {

void SetCapability(GLenum capability, GLboolean on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

}  // namespace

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
    glGetIntegerv(GL_PACK_ALIGNMENT, &b.packAlignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &b.packRowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &b.packSkipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &b.packSkipPixels);
    // Read before the loop below switches units, so Restore can put the host's active unit back
    // afterwards.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &b.activeUnit);
    for (int unit = 0; unit < kShadowedUnits; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.textures[unit]);
        glGetIntegerv(GL_SAMPLER_BINDING, &b.samplers[unit]);
    }
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &b.readFramebuffer);
    // Four values: x, y, width and height.
    glGetIntegerv(GL_VIEWPORT, b.viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, b.clearColour);
    b.scissor = glIsEnabled(GL_SCISSOR_TEST);
    b.depth = glIsEnabled(GL_DEPTH_TEST);
    b.stencil = glIsEnabled(GL_STENCIL_TEST);
    b.blend = glIsEnabled(GL_BLEND);
    b.cull = glIsEnabled(GL_CULL_FACE);
    glGetBooleanv(GL_COLOR_WRITEMASK, b.colourMask);
    // Two values are read, but Restore applies only the first one to both faces.
    glGetIntegerv(GL_POLYGON_MODE, b.polygonMode);
    return b;
}

void HostBindings::ForgetDeleted() {
    // Name 0 is never checked: it is the default object and always valid to bind.
    const auto forget = [](GLint& name, GLboolean (*exists)(GLuint)) {
        if (name != 0 && exists(static_cast<GLuint>(name)) == GL_FALSE) name = 0;
    };
    // Through lambdas: the GL entry points are pointers the loader fills.
    forget(program, [](GLuint n) { return glIsProgram(n); });
    forget(vertexArray, [](GLuint n) { return glIsVertexArray(n); });
    // Every buffer binding read here is checked, including the element buffer.
    for (GLint* buffer : {&arrayBuffer, &elementBuffer, &packBuffer, &unpackBuffer})
        forget(*buffer, [](GLuint n) { return glIsBuffer(n); });
    for (int unit = 0; unit < kShadowedUnits; ++unit) {
        forget(textures[unit], [](GLuint n) { return glIsTexture(n); });
        forget(samplers[unit], [](GLuint n) { return glIsSampler(n); });
    }
    forget(drawFramebuffer, [](GLuint n) { return glIsFramebuffer(n); });
    forget(readFramebuffer, [](GLuint n) { return glIsFramebuffer(n); });
}

void HostBindings::Restore() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Each unit is made active in turn to rebind it, so the host's active unit is restored only
    // once the loop is done.
    for (int unit = kShadowedUnits - 1; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[unit]));
        glBindSampler(static_cast<GLuint>(unit), static_cast<GLuint>(samplers[unit]));
    }
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glUseProgram(static_cast<GLuint>(program));
    // The vertex array goes back before the element buffer, because the element buffer binding is
    // stored in whichever vertex array is bound.
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    // The element buffer belongs to the vertex array, which the plug-in never
    // changes; binding it again only matters where there is one to give back.
    if (elementBuffer != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBuffer));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    // Pixel-store values go back after the pack and unpack buffers, as the host had both.
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, unpackSkipRows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpackSkipPixels);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, packSkipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, packSkipPixels);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    SetCapability(GL_SCISSOR_TEST, scissor);
    SetCapability(GL_DEPTH_TEST, depth);
    SetCapability(GL_STENCIL_TEST, stencil);
    SetCapability(GL_BLEND, blend);
    SetCapability(GL_CULL_FACE, cull);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    // The front-and-back value is taken from the first mode read.
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
}

// A frame's guard: the driver is asked only for the viewport, and every other binding is taken to
// be the default state plus this framebuffer.
GlStateGuard::GlStateGuard(GLuint hostFramebuffer) : framebuffer_(hostFramebuffer) {
    glGetIntegerv(GL_VIEWPORT, viewport_);
    shadow_.emplace(hostFramebuffer, viewport_, kTextureUnitsUsed);
    // Set once here, and as the default state they are also what the host
    // gets back.
    UseDrawDefaults();
}

// The instantiation guard: everything the plug-in may change is read first, so the destructor can
// restore it exactly.
GlStateGuard::GlStateGuard() : host_(HostBindings::Read()) {
    // Copied so that HostViewport answers the same way for both kinds of guard.
    std::copy(host_->viewport, host_->viewport + 4, viewport_);
    // What the plug-in's uploads, read-backs and clean-ups take for granted:
    // an upload must read the plug-in's memory, not a buffer of the host's.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // These alignment, row-length and skip values are GL's initial ones, so uploads read tightly
    // packed rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE0);
    BindingShadow known;
    // The shadow must match the driver after the resets above: the host's framebuffers, array
    // buffer, textures and samplers stay bound, while the program, vertex array and active unit
    // were just set to zero or unit 0.
    known.drawFramebuffer = static_cast<GLuint>(host_->drawFramebuffer);
    known.readFramebuffer = static_cast<GLuint>(host_->readFramebuffer);
    known.arrayBuffer = static_cast<GLuint>(host_->arrayBuffer);
    for (int unit = 0; unit < kShadowedUnits; ++unit) {
        known.textures[unit] = static_cast<GLuint>(host_->textures[unit]);
        known.samplers[unit] = static_cast<GLuint>(host_->samplers[unit]);
    }
    std::copy(host_->viewport, host_->viewport + 4, known.viewport);
    const GLfloat* c = host_->clearColour;
    // True only when all four components are exactly zero; for example (0, 0, 0, 1) gives false.
    known.clearTransparent = c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 0.0f;
    // The programs' warm-up draws here; the first draw sets the draw states,
    // and the host gets its own back.
    known.drawDefaults = false;
    shadow_.emplace(known);
}

GlStateGuard::~GlStateGuard() {
    // Both constructors emplace shadow_, so it is always engaged here.
    const BindingShadow& s = shadow_->Shadow();
#ifdef FX_SHADOW_CHECK
    CheckShadowAgainstDriver(s);
#endif
    // Only the no-argument constructor fills host_.
    if (host_) {
        // Forgetting first means a name deleted during the call is bound back as 0 rather than
        // raising an error on the host's queue.
        host_->ForgetDeleted();
        host_->Restore();
        return;
    }
    // Only what the frame left different from the default state, or never
    // touched and so does not know.
    UseProgram(0);
    // Textures are unbound from the highest unit down and samplers upward, only on units the
    // shadow records as non-zero; ActiveUnit(0) follows, so unit 0 ends up active whichever units
    // were touched.
    for (int unit = kShadowedUnits - 1; unit >= 0; --unit)
        if (s.textures[unit] != 0) BindTexture(static_cast<GLuint>(unit), 0);
    for (int unit = 0; unit < kShadowedUnits; ++unit)
        if (s.samplers[unit] != 0) BindSampler(static_cast<GLuint>(unit), 0);
    ActiveUnit(0);
    BindVertexArray(0);
    BindArrayBuffer(0);
    // This gives back the framebuffer the frame named, for drawing and reading, and the viewport
    // read at the start.
    BindFramebuffer(framebuffer_);
    SetViewport(viewport_);
}

}  // namespace fxgl
