#pragma once
// Hands the host its GL context back in the default state it expects after a
// call: no program, unit 0 active, no textures on the units the pipeline uses,
// no vertex array or array buffer, the host's framebuffer bound for drawing and
// reading, and the viewport as it was found.
//
// A frame's guard knows the state the host handed over (the default one, with
// the framebuffer the frame names): it asks the driver only for the viewport,
// keeps the bindings in a shadow for the frame's passes (BindingShadow.h) and
// at the end undoes only what the shadow says differs.
#include <GL/glew.h>

#include <optional>

#include "gl/BindingShadow.h"

namespace fxgl {

class GlStateGuard {
public:
    explicit GlStateGuard(GLuint hostFramebuffer);  // a frame: the framebuffer the host wants back
    GlStateGuard();                                 // keeps whatever framebuffers are bound now
    ~GlStateGuard();
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

    // The viewport as the host set it.
    const GLint* HostViewport() const { return viewport_; }

private:
    GLint drawFramebuffer_ = 0, readFramebuffer_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
    std::optional<ShadowScope> shadow_;
};

constexpr int kTextureUnitsUsed = 8;  // units 0 .. 7: the highest any pass binds is 7

}  // namespace fxgl
