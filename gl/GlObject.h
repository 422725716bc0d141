#pragma once
// Move-only owners of GL names. Each instance's GL objects are created and
// deleted on the host's GL thread with its context current; none is ever
// deleted by a destructor running without a context, because the owner resets
// them explicitly at GL de-initialisation.
#include <GL/glew.h>

#include "gl/BindingShadow.h"

#include <utility>

namespace fxgl {

inline void DeleteTexture(GLuint id) {
    ForgetTexture(id);
    glDeleteTextures(1, &id);
}
inline void DeleteFramebuffer(GLuint id) {
    ForgetFramebuffer(id);
    glDeleteFramebuffers(1, &id);
}
// A program or shader stays bound until it is unbound, so the shadow keeps it;
// its deletion still belongs inside a call's guard like every other.
inline void DeleteProgram(GLuint id) {
    ActiveShadow();
    glDeleteProgram(id);
}
inline void DeleteShader(GLuint id) {
    ActiveShadow();
    glDeleteShader(id);
}
inline void DeleteVertexArray(GLuint id) {
    ForgetVertexArray(id);
    glDeleteVertexArrays(1, &id);
}
inline void DeleteBuffer(GLuint id) {
    ForgetBuffer(id);
    glDeleteBuffers(1, &id);
}
inline void DeleteSampler(GLuint id) {
    ForgetSampler(id);
    glDeleteSamplers(1, &id);
}

// Owns one GL name. Move-only: a copy would delete the name twice.
template <void (*Delete)(GLuint)>
class GlObject {
public:
    GlObject() = default;
    explicit GlObject(GLuint id) noexcept : id_(id) {}
    GlObject(GlObject&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    GlObject& operator=(GlObject&& other) noexcept {
        GlObject taken(std::move(other));
        std::swap(id_, taken.id_);  // our old name dies with `taken`
        return *this;
    }
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;
    ~GlObject() { Reset(); }

    GLuint Id() const noexcept { return id_; }
    explicit operator bool() const noexcept { return id_ != 0; }
    void Reset() noexcept {
        if (id_ != 0) Delete(id_);
        id_ = 0;
    }

private:
    GLuint id_ = 0;
};

using Texture = GlObject<DeleteTexture>;
using Framebuffer = GlObject<DeleteFramebuffer>;
using ProgramObject = GlObject<DeleteProgram>;
using ShaderObject = GlObject<DeleteShader>;
using VertexArray = GlObject<DeleteVertexArray>;
using Buffer = GlObject<DeleteBuffer>;
using Sampler = GlObject<DeleteSampler>;

}  // namespace fxgl
