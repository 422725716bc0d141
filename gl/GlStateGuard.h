#pragma once
// Hands the host its GL context back after a call.
//
// A frame's guard gives back the default state hosts expect after a frame: no
// program, unit 0 active, no textures or samplers on the units the pipeline
// uses, no vertex array or array buffer, the host's framebuffer bound for
// drawing and reading, and the viewport as it was found. It knows the state
// the host handed over (the default one, with the framebuffer the frame
// names): it asks the driver only for the viewport, keeps the bindings in a
// shadow for the frame's passes (BindingShadow.h) and at the end undoes only
// what the shadow says differs. The states every draw depends on (scissor,
// blending, colour mask and the like, see BindingShadow::drawDefaults) it
// sets to their defaults at the start, whatever the host left.
//
// Instantiation and de-instantiation are rare, and some hosts keep their own
// state across them: their guard reads every state the plug-in's GL work may
// change (its uploads, its clean-up and the one-pixel draws that warm the
// programs up), sets the ones uploads rely on (no pixel buffers, tightly packed
// rows, no program or vertex array, unit 0 active) and puts back exactly what
// the host had. Their shadow starts from what was read, so the plug-in's
// setters work there as in a frame.
//
// The testing builds (the testing module, the GL tests) compare the shadow
// with the driver when a guard closes and stop the process, naming each
// difference, on a mismatch: a binding made behind the shadow (a direct
// glActiveTexture or glBindTexture inside a frame) would otherwise send a
// later setter to the wrong unit, and the guard's clean-up would hide it from
// any check made after the call. The shipped module is built without it: the
// check asks the driver.
#include <GL/glew.h>

#include <optional>

#include "gl/BindingShadow.h"

namespace fxgl {

constexpr int kTextureUnitsUsed = 8;  // units 0 .. 7: the highest any pass binds is 7

// Every binding a call outside a frame may change, as read from the driver.
struct HostBindings {
    GLint program = 0, vertexArray = 0, arrayBuffer = 0, elementBuffer = 0;
    GLint packBuffer = 0, unpackBuffer = 0;
    GLint unpackAlignment = 4, unpackRowLength = 0, unpackSkipRows = 0, unpackSkipPixels = 0;
    GLint packAlignment = 4, packRowLength = 0, packSkipRows = 0, packSkipPixels = 0;
    GLint activeUnit = GL_TEXTURE0;
    GLint textures[kShadowedUnits] = {}, samplers[kShadowedUnits] = {};
    GLint drawFramebuffer = 0, readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLfloat clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The states in BindingShadow::drawDefaults.
    GLboolean scissor = GL_FALSE, depth = GL_FALSE, stencil = GL_FALSE, blend = GL_FALSE, cull = GL_FALSE;
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLint polygonMode[2] = {GL_FILL, GL_FILL};

    static HostBindings Read();
    // GL drops the bindings of an object deleted while they were in force (a
    // test's stand-in for the host's framebuffer, say); binding such a name
    // again would raise an error on the host's queue, so it is forgotten.
    void ForgetDeleted();
    void Restore() const;
};

class GlStateGuard {
public:
    explicit GlStateGuard(GLuint hostFramebuffer);  // a frame: the framebuffer the host wants back
    GlStateGuard();                                 // instantiation: everything as the host had it
    ~GlStateGuard();
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

    // The viewport as the host set it.
    const GLint* HostViewport() const { return viewport_; }

private:
    GLuint framebuffer_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
    std::optional<ShadowScope> shadow_;
    std::optional<HostBindings> host_;
};

}  // namespace fxgl
