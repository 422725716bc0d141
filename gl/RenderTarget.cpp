#include "gl/RenderTarget.h"

#include <algorithm>

#include "gl/BindingShadow.h"

namespace fxgl {

int MaxTargetSide() {
    GLint texture = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return std::min({texture, viewport[0], viewport[1]});
}

bool RenderTarget::Create(int widthPx, int heightPx, GLenum internalFormat) {
    if (Exists() || widthPx <= 0 || heightPx <= 0) return false;
    // A size the context cannot hold is refused here rather than by the
    // driver: the driver's refusal is an error on the host's error queue, and
    // that queue is the host's to read.
    const int maxSide = MaxTargetSide();
    if (widthPx > maxSide || heightPx > maxSide) return false;
    widthPx_ = widthPx;
    heightPx_ = heightPx;
    format_ = internalFormat;

    GLuint fbo = 0, tex = 0;
    glGenFramebuffers(1, &fbo);
    framebuffer_ = Framebuffer(fbo);
    glGenTextures(1, &tex);
    texture_ = Texture(tex);
    if (fbo == 0 || tex == 0) {
        Release();
        return false;
    }

    // Left on unit 0: a pass binds every unit its program samples.
    BindTextureToEdit(0, tex);
    const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), widthPx, heightPx, 0, GL_RGBA, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    bool complete = false;
    {
        ScopedTargetBinding bind(fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Completeness alone decides; a texture the driver could not allocate
    // leaves the attachment incomplete.
    if (!complete) {
        Release();
        return false;
    }
    return true;
}

void RenderTarget::Release() {
    framebuffer_.Reset();
    texture_.Reset();
    widthPx_ = heightPx_ = 0;
}

bool DualTarget::Create(const RenderTarget& first, const RenderTarget& second) {
    if (Exists() || !first.Exists() || !second.Exists() || first.Width() != second.Width() ||
        first.Height() != second.Height())
        return false;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    framebuffer_ = Framebuffer(fbo);
    if (fbo == 0) return false;
    bool complete = false;
    {
        ScopedTargetBinding bind(fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, first.TextureId(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second.TextureId(), 0);
        const GLenum outputs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, outputs);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Completeness alone decides, as for a single target: the error queue is
    // the host's to read.
    if (!complete) {
        Release();
        return false;
    }
    return true;
}

Sampler MakeTargetSampler() {
    GLuint id = 0;
    glGenSamplers(1, &id);
    Sampler sampler(id);
    if (!sampler) return sampler;
    glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A sampler's decode setting replaces the texture's, and its default is to
    // decode: a host's picture stored as sRGB would arrive linearised, darker
    // at every effect in a chain. Targets are never sRGB, so skipping changes
    // nothing for them; the host's input is worked on as stored, like RGBA8.
    if (GLEW_EXT_texture_sRGB_decode) glSamplerParameteri(id, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
    return sampler;
}

ScopedTargetBinding::ScopedTargetBinding(const RenderTarget& target) : ScopedTargetBinding(target.FramebufferId()) {}

ScopedTargetBinding::ScopedTargetBinding(GLuint framebuffer) {
    const BindingShadow& shadow = ActiveShadow();
    previousDraw_ = static_cast<GLint>(shadow.drawFramebuffer);
    previousRead_ = static_cast<GLint>(shadow.readFramebuffer);
    BindFramebuffer(framebuffer);
}

ScopedTargetBinding::~ScopedTargetBinding() {
    BindFramebuffers(static_cast<GLuint>(previousDraw_), static_cast<GLuint>(previousRead_));
}

void ClearTarget(const RenderTarget& target) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    {
        ScopedTargetBinding bind(target);
        glViewport(0, 0, target.Width(), target.Height());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace fxgl
