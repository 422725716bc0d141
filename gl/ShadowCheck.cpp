/*
 * Queries the driver for each binding and state a BindingShadow records, and aborts the process
 * when any differs from what the shadow claims. Bindings the shadow marks unknown are skipped, and
 * the clear colour and draw-default checks run only when the shadow's flags say it vouches for
 * them. The per-unit loop changes the active texture unit and puts back the unit it read first.
 */
#include "gl/ShadowCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fxgl {
namespace {

// Every state the shadow claims to know that the driver has otherwise, as
// text (empty when they agree).
std::string ShadowDifferences(const BindingShadow& s) {
    std::string out;
    const auto compare = [&out](const std::string& what, GLuint known, GLint actual) {
        // kUnknownBinding means the shadow makes no claim, so any driver value passes; names come
        // back as GLint and are compared as GLuint.
        if (known == kUnknownBinding || known == static_cast<GLuint>(actual)) return;
        out += what + ": shadow " + std::to_string(known) + ", driver " + std::to_string(actual) + "; ";
    };
    GLint value = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    compare("program", s.program, value);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    compare("vertex array", s.vertexArray, value);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    compare("array buffer", s.arrayBuffer, value);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    compare("draw framebuffer", s.drawFramebuffer, value);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    compare("read framebuffer", s.readFramebuffer, value);
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // The shadow keeps a unit index, so GL_TEXTURE3 compares as 3.
    compare("active unit", s.activeUnit, active - GL_TEXTURE0);
    for (int unit = 0; unit < kShadowedUnits; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        const std::string name = " on unit " + std::to_string(unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        compare("texture" + name, s.textures[unit], value);
        glGetIntegerv(GL_SAMPLER_BINDING, &value);
        compare("sampler" + name, s.samplers[unit], value);
    }
    // Restores the unit read before the loop, so the check itself leaves the active unit as it
    // found it.
    glActiveTexture(static_cast<GLenum>(active));
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // All four viewport values are compared, though the message shows only the sizes; a difference
    // in offset alone prints equal sizes.
    if (!std::equal(viewport, viewport + 4, s.viewport))
        out += "viewport: shadow " + std::to_string(s.viewport[2]) + "x" + std::to_string(s.viewport[3]) + ", driver " +
               std::to_string(viewport[2]) + "x" + std::to_string(viewport[3]) + "; ";
    if (s.clearTransparent) {
        GLfloat colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        if (colour[0] != 0.0f || colour[1] != 0.0f || colour[2] != 0.0f || colour[3] != 0.0f)
            out += "clear colour not transparent black; ";
    }
    if (s.drawDefaults) {
        for (GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND, GL_CULL_FACE})
            if (glIsEnabled(cap)) out += "capability " + std::to_string(cap) + " enabled; ";
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        if (!(mask[0] && mask[1] && mask[2] && mask[3])) out += "colour mask not full; ";
        GLint polygonMode[2] = {GL_FILL, GL_FILL};
        // Room for two values, since the query can report front and back modes; only the first is
        // checked.
        glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        if (polygonMode[0] != GL_FILL) out += "polygon mode not fill; ";
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &value);
        if (value != 0) out += "pixel-unpack buffer " + std::to_string(value) + " bound; ";
    }
    return out;
}

}  // namespace

void CheckShadowAgainstDriver(const BindingShadow& shadow) {
    // Read once per process: setting the variable after the first check has no effect.
    static const bool kOff = std::getenv("FX_SHADOW_CHECK_OFF") != nullptr;
    if (kOff) return;
    const std::string differences = ShadowDifferences(shadow);
    if (differences.empty()) return;
    std::fprintf(stderr, "a binding was made behind the binding shadow: %s\n", differences.c_str());
    std::abort();
}

}  // namespace fxgl
