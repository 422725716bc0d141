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
// bindings across them: their guard reads every binding the plug-in's GL work
// may change, sets the ones that work relies on (no pixel buffers, tightly
// packed uploads, no program or vertex array, unit 0 active) and puts back
// exactly what the host had. Their shadow starts from what was read, so the
// plug-in's setters work there as in a frame.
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
    GLint activeUnit = GL_TEXTURE0;
    GLint textures[kShadowedUnits] = {}, samplers[kShadowedUnits] = {};
    GLint drawFramebuffer = 0, readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};

    static HostBindings Read();
    void Restore() const;
};

// Test builds only: from now on every guard compares the shadow with the
// driver's own bindings when it closes and aborts, naming each difference, on
// a mismatch. A binding made behind the shadow (a direct glActiveTexture or
// glBindTexture inside a frame) would otherwise send a later setter to the
// wrong unit, and the guard's clean-up would hide it from any check made after
// the call. The shipped build never turns it on: the check asks the driver.
void CheckShadowOnClose(bool on);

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
    GLint drawFramebuffer_ = 0, readFramebuffer_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
    std::optional<ShadowScope> shadow_;
    std::optional<HostBindings> host_;
};

}  // namespace fxgl
