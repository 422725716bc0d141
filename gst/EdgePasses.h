#pragma once
// The element's two conversions between GStreamer's pictures (straight alpha,
// first row at the top) and the plug-in's (premultiplied, first row at the
// bottom): one full-screen draw each way, on the GPU. Owns its programs, an
// empty vertex array, the premultiplied input target and a framebuffer that
// borrows GStreamer's output texture for one draw. Made and released on
// GStreamer's GL thread; the input target is remade only when the size changes.
#include <GL/glew.h>

#include <string>
#include <utility>

#include "host/HeadlessHost.h"

namespace vyrigst {

// One GL name of the element's own. The element is a host on GStreamer's
// context, so it owns its names directly: the plug-in's GL owners keep the
// plug-in's binding shadow, which exists only inside the plug-in's calls.
template <void (*Delete)(GLuint)>
class GlName {
public:
    GlName() = default;
    explicit GlName(GLuint id) noexcept : id_(id) {}
    GlName(GlName&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    GlName& operator=(GlName&& other) noexcept {
        GlName taken(std::move(other));
        std::swap(id_, taken.id_);
        return *this;
    }
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;
    ~GlName() { Reset(); }
    void Reset() {
        if (id_ != 0) Delete(std::exchange(id_, 0));
    }
    GLuint Id() const noexcept { return id_; }

private:
    GLuint id_ = 0;
};

inline void DeleteTextureName(GLuint id) { glDeleteTextures(1, &id); }
inline void DeleteFramebufferName(GLuint id) { glDeleteFramebuffers(1, &id); }
inline void DeleteVertexArrayName(GLuint id) { glDeleteVertexArrays(1, &id); }
inline void DeleteProgramName(GLuint id) { glDeleteProgram(id); }
using TextureName = GlName<DeleteTextureName>;
using FramebufferName = GlName<DeleteFramebufferName>;
using VertexArrayName = GlName<DeleteVertexArrayName>;
using ProgramName = GlName<DeleteProgramName>;

class EdgePasses {
public:
    // Compiles the programs; the driver's log goes to `log` on failure.
    bool Create(std::string& log);
    void Release();
    bool Exists() const { return premultiply_.program.Id() != 0; }

    // Draws GStreamer's straight picture into the plug-in's input target,
    // made or remade at width x height. False when the driver refuses the target.
    bool Premultiply(GLuint straightTexture, int width, int height);
    // The target Premultiply drew, as the plug-in's input.
    headless::HostTexture Input() const;
    // Draws the plug-in's premultiplied output into GStreamer's output texture.
    bool Unpremultiply(GLuint premultipliedTexture, GLuint straightTexture, int width, int height);

private:
    struct EdgeProgram {
        ProgramName program;
        GLint pictureHeight = -1;
    };
    static bool Build(EdgeProgram& edge, const char* fragmentSource, const char* samplerName, std::string& log);
    void Draw(const EdgeProgram& edge, GLuint framebuffer, GLuint sourceTexture, int width, int height) const;

    // The plug-in's input picture, drawn by Premultiply. Not a pipeline
    // target: those keep the plug-in's own binding shadow, which lives only
    // inside the plug-in's calls.
    struct InputTarget {
        TextureName texture;
        FramebufferName framebuffer;
        int width = 0, height = 0;
    };
    bool MakeInput(int width, int height);

    EdgeProgram premultiply_, unpremultiply_;
    VertexArrayName vertexArray_;
    FramebufferName outputFramebuffer_;
    InputTarget input_;
};

}  // namespace vyrigst
