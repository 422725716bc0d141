#include "gl/BindingShadow.h"

#include <cstdio>
#include <cstdlib>

namespace fxgl {
namespace {

thread_local BindingShadow* t_shadow = nullptr;

}  // namespace

// Every setter runs inside a call's shadow; one outside would leave a binding
// the plug-in does not know about.
BindingShadow& ActiveShadow() {
    if (t_shadow == nullptr) {
        std::fprintf(stderr, "a GL binding was set outside a state guard\n");
        std::abort();
    }
    return *t_shadow;
}

ShadowScope::ShadowScope(GLuint hostFramebuffer, int unknownUnits) : outer_(t_shadow) {
    shadow_.drawFramebuffer = shadow_.readFramebuffer = hostFramebuffer;
    shadow_.program = shadow_.vertexArray = shadow_.activeUnit = kUnknownBinding;
    for (int unit = 0; unit < unknownUnits && unit < kShadowedUnits; ++unit) shadow_.textures[unit] = kUnknownBinding;
    shadow_.drawDefaults = false;  // hosts that draw their own interface leave scissor, blending and the like set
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
    if (unit < static_cast<GLuint>(kShadowedUnits)) {
        if (s.textures[unit] == texture) return;
        s.textures[unit] = texture;
    }
    ActiveUnit(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

void BindTextureToEdit(GLuint unit, GLuint texture) {
    BindTexture(unit, texture);
    ActiveUnit(unit);
}

void BindVertexArray(GLuint vertexArray) {
    BindingShadow& s = ActiveShadow();
    if (s.vertexArray == vertexArray) return;
    s.vertexArray = vertexArray;
    glBindVertexArray(vertexArray);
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

// Deleting an object needs no shadow: outside one there is nothing to forget.
void ForgetTexture(GLuint texture) {
    if (t_shadow == nullptr || texture == 0) return;
    for (GLuint& bound : t_shadow->textures)
        if (bound == texture) bound = 0;
}

void ForgetFramebuffer(GLuint framebuffer) {
    if (t_shadow == nullptr || framebuffer == 0) return;
    if (t_shadow->drawFramebuffer == framebuffer) t_shadow->drawFramebuffer = 0;
    if (t_shadow->readFramebuffer == framebuffer) t_shadow->readFramebuffer = 0;
}

void ForgetVertexArray(GLuint vertexArray) {
    if (t_shadow != nullptr && vertexArray != 0 && t_shadow->vertexArray == vertexArray) t_shadow->vertexArray = 0;
}

void ForgetSampler(GLuint sampler) {
    if (t_shadow == nullptr || sampler == 0) return;
    for (GLuint& bound : t_shadow->samplers)
        if (bound == sampler) bound = 0;
}

}  // namespace fxgl
