#pragma once
// Hands the host its GL context back in the default state it expects after a
// call: no program, unit 0 active, no textures on the units the pipeline uses,
// no vertex array or array buffer, the host's framebuffer bound for drawing and
// reading, and the viewport as it was found.
#include <GL/glew.h>

namespace fxgl {

class GlStateGuard {
public:
    explicit GlStateGuard(GLuint hostFramebuffer);  // the framebuffer the host wants back
    GlStateGuard();                                 // keeps whatever framebuffers are bound now
    ~GlStateGuard();
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

private:
    GLint drawFramebuffer_ = 0, readFramebuffer_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
};

constexpr int kTextureUnitsUsed = 8;  // units 0 .. 7: the highest any pass binds is 7

}  // namespace fxgl
