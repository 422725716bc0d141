#pragma once
// One colour texture attached as the only colour attachment of its own
// framebuffer; created and released as a unit. Linear filtering, clamp to edge,
// no initial data. A target exists while it holds a framebuffer.
#include "gl/GlObject.h"

namespace fxgl {

// The longest side a target may have in the current context: the least of
// GL_MAX_TEXTURE_SIZE and both GL_MAX_VIEWPORT_DIMS (a target is drawn with a
// viewport of its own size).
int MaxTargetSide();

class RenderTarget {
public:
    // Fails when the target already exists, when a side exceeds MaxTargetSide(),
    // or when the framebuffer is not complete; a failed creation releases
    // whatever it made. Reads no error off the context's error queue (that is
    // the host's). Framebuffer bindings are the same afterwards as before.
    bool Create(int widthPx, int heightPx, GLenum internalFormat);
    void Release();
    bool Exists() const { return static_cast<bool>(framebuffer_); }

    int Width() const { return widthPx_; }
    int Height() const { return heightPx_; }
    GLenum Format() const { return format_; }
    GLuint TextureId() const { return texture_.Id(); }
    GLuint FramebufferId() const { return framebuffer_.Id(); }

private:
    Texture texture_;
    Framebuffer framebuffer_;
    int widthPx_ = 0, heightPx_ = 0;
    GLenum format_ = 0;
};

// Two targets of one size used alternately: read Latest(), draw into Next(), Flip().
struct PingPong {
    RenderTarget side[2];
    int latest = 0;

    const RenderTarget& Latest() const { return side[latest]; }
    RenderTarget& Next() { return side[1 - latest]; }
    const RenderTarget& Previous() const { return side[1 - latest]; }
    void Flip() { latest = 1 - latest; }
    void Release() {
        side[0].Release();
        side[1].Release();
    }
};

// A framebuffer of its own drawing into two existing targets at once (colour
// outputs 0 and 1), for a program that writes both in one draw. It does not
// own the targets: re-create it whenever they are re-created.
class DualTarget {
public:
    // Fails when it already exists, when a target is missing or the two differ
    // in size, or when the driver refuses the pair. Bindings are unchanged.
    bool Create(const RenderTarget& first, const RenderTarget& second);
    void Release() { framebuffer_.Reset(); }
    bool Exists() const { return static_cast<bool>(framebuffer_); }
    GLuint FramebufferId() const { return framebuffer_.Id(); }

private:
    Framebuffer framebuffer_;
};

// A sampler that reads any texture the way every target is read: linear,
// clamped to the edge, no mipmaps, stored values without sRGB decoding (where
// the driver can skip it). Empty when the driver gives no name.
Sampler MakeTargetSampler();

// Binds a target for drawing and reading; the previous draw and read
// framebuffers come back when the binding goes out of scope.
class ScopedTargetBinding {
public:
    explicit ScopedTargetBinding(const RenderTarget& target);
    explicit ScopedTargetBinding(GLuint framebuffer);
    ~ScopedTargetBinding();
    ScopedTargetBinding(const ScopedTargetBinding&) = delete;
    ScopedTargetBinding& operator=(const ScopedTargetBinding&) = delete;

private:
    GLint previousDraw_ = 0, previousRead_ = 0;
};

// Clears a target to transparent black with a viewport of its own size, then
// restores the viewport that was set before.
void ClearTarget(const RenderTarget& target);

}  // namespace fxgl
