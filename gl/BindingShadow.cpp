/*
 * Keeps one BindingShadow per host call behind a thread-local pointer and routes binding changes
 * through setters that compare with it and skip GL calls for values already recorded. ShadowScope
 * installs its own shadow and restores the outer one on destruction, so scopes nest. The Forget
 * functions clear recorded names after deletion.
 */
#include "gl/BindingShadow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fxgl {
namespace {

// Thread-local, so each thread sees only the shadow of the call it runs.
thread_local BindingShadow* t_shadow = nullptr;

}  // namespace

// Every setter runs inside a call's shadow; one outside would leave a binding
// the plug-in does not know about.
BindingShadow& ActiveShadow() {
    if (t_shadow == nullptr) {
        std::fprintf(stderr, "a GL state was changed or an object deleted outside a state guard\n");
        std::abort();
    }
    return *t_shadow;
}

ShadowScope::ShadowScope(GLuint hostFramebuffer, const GLint* hostViewport, int unknownUnits) : outer_(t_shadow) {
    shadow_.drawFramebuffer = shadow_.readFramebuffer = hostFramebuffer;
    std::copy(hostViewport, hostViewport + 4, shadow_.viewport);
    // These start as kUnknownBinding, so the first setter call compares unequal and reaches GL.
    shadow_.program = shadow_.vertexArray = shadow_.arrayBuffer = shadow_.activeUnit = kUnknownBinding;
    // Units from unknownUnits upward keep 0 and are taken as empty. With unknownUnits 3, units 0
    // to 2 are unknown, and the loop also stops at kShadowedUnits.
    for (int unit = 0; unit < unknownUnits && unit < kShadowedUnits; ++unit) shadow_.textures[unit] = kUnknownBinding;
    // Both flags start false, so the first UseDrawDefaults and ClearToTransparent of the call set
    // GL state.
    shadow_.drawDefaults = false;  // hosts that draw their own interface leave scissor, blending and the like set
    shadow_.clearTransparent = false;
    t_shadow = &shadow_;
}

ShadowScope::ShadowScope(const BindingShadow& known) : shadow_(known), outer_(t_shadow) { t_shadow = &shadow_; }

ShadowScope::~ShadowScope() { t_shadow = outer_; }

void UseProgram(GLuint program) {
    BindingShadow& s = ActiveShadow();
    if (s.program == program) return;
    s.program = program;
    glUseProgram(program);
}

void BindFramebuffers(GLuint draw, GLuint read) {
    BindingShadow& s = ActiveShadow();
    // Equal targets with either one changed take one GL_FRAMEBUFFER bind; otherwise each side is
    // bound only if it changed. With 5 and 5 recorded, BindFramebuffers(5, 0) issues only a read
    // bind.
    if (draw == read && (s.drawFramebuffer != draw || s.readFramebuffer != read)) {
        glBindFramebuffer(GL_FRAMEBUFFER, draw);
    } else {
        if (s.drawFramebuffer != draw) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
        if (s.readFramebuffer != read) glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    }
    s.drawFramebuffer = draw;
    s.readFramebuffer = read;
}

void ActiveUnit(GLuint unit) {
    BindingShadow& s = ActiveShadow();
    if (s.activeUnit == unit) return;
    s.activeUnit = unit;
    glActiveTexture(GL_TEXTURE0 + unit);
}

void BindTexture(GLuint unit, GLuint texture) {
    BindingShadow& s = ActiveShadow();
    ActiveUnit(unit);
    // Units from kShadowedUnits upward are not recorded, so their textures are bound every time.
    if (unit < static_cast<GLuint>(kShadowedUnits)) {
        if (s.textures[unit] == texture) return;
        s.textures[unit] = texture;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
}

void BindVertexArray(GLuint vertexArray) {
    BindingShadow& s = ActiveShadow();
    if (s.vertexArray == vertexArray) return;
    s.vertexArray = vertexArray;
    glBindVertexArray(vertexArray);
}

void BindArrayBuffer(GLuint buffer) {
    BindingShadow& s = ActiveShadow();
    if (s.arrayBuffer == buffer) return;
    s.arrayBuffer = buffer;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

void SetViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    BindingShadow& s = ActiveShadow();
    if (s.viewport[0] == x && s.viewport[1] == y && s.viewport[2] == width && s.viewport[3] == height) return;
    s.viewport[0] = x;
    s.viewport[1] = y;
    s.viewport[2] = width;
    s.viewport[3] = height;
    glViewport(x, y, width, height);
}

void ClearToTransparent() {
    BindingShadow& s = ActiveShadow();
    // The colour is set only when the shadow does not know it is transparent; the clear itself
    // always runs.
    if (!s.clearTransparent) {
        s.clearTransparent = true;
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
    glClear(GL_COLOR_BUFFER_BIT);
}

void UseDrawDefaults() {
    BindingShadow& s = ActiveShadow();
    if (s.drawDefaults) return;
    s.drawDefaults = true;
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void BindSampler(GLuint unit, GLuint sampler) {
    BindingShadow& s = ActiveShadow();
    if (unit < static_cast<GLuint>(kShadowedUnits)) {
        if (s.samplers[unit] == sampler) return;
        s.samplers[unit] = sampler;
    }
    glBindSampler(unit, sampler);
}

void ForgetTexture(GLuint texture) {
    BindingShadow& s = ActiveShadow();
    // Name 0 is skipped. Each unit that holds the deleted name is reset to 0, as GL does.
    if (texture == 0) return;
    for (GLuint& bound : s.textures)
        if (bound == texture) bound = 0;
}

void ForgetFramebuffer(GLuint framebuffer) {
    BindingShadow& s = ActiveShadow();
    if (framebuffer == 0) return;
    // Each side is checked on its own, since a framebuffer may be bound for drawing or reading
    // only.
    if (s.drawFramebuffer == framebuffer) s.drawFramebuffer = 0;
    if (s.readFramebuffer == framebuffer) s.readFramebuffer = 0;
}

void ForgetVertexArray(GLuint vertexArray) {
    BindingShadow& s = ActiveShadow();
    if (vertexArray != 0 && s.vertexArray == vertexArray) s.vertexArray = 0;
}

void ForgetBuffer(GLuint buffer) {
    BindingShadow& s = ActiveShadow();
    if (buffer != 0 && s.arrayBuffer == buffer) s.arrayBuffer = 0;
}

void ForgetSampler(GLuint sampler) {
    BindingShadow& s = ActiveShadow();
    if (sampler == 0) return;
    for (GLuint& bound : s.samplers)
        if (bound == sampler) bound = 0;
}

}  // namespace fxgl
