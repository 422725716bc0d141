#pragma once
// The element's two conversions between GStreamer's pictures (straight alpha,
// first row at the top) and the plug-in's (premultiplied, first row at the
// bottom): one full-screen draw each way, on the GPU. Owns its programs, an
// empty vertex array, the premultiplied input target and a framebuffer that
// borrows GStreamer's output texture for one draw. Made and released on
// GStreamer's GL thread; the input target is remade only when the size changes.
#include <GL/glew.h>

#include <string>

#include "gl/GlObject.h"
#include "gl/Program.h"
#include "host/HeadlessHost.h"

namespace vyrigst {

class EdgePasses {
public:
    // Compiles the programs; the driver's log goes to `log` on failure.
    bool Create(std::string& log);
    void Release();
    bool Exists() const { return premultiply_.program.Exists(); }

    // Draws GStreamer's straight picture into the plug-in's input target,
    // made or remade at width x height. False when the driver refuses the target.
    bool Premultiply(GLuint straightTexture, int width, int height);
    // The target Premultiply drew, as the plug-in's input.
    headless::HostTexture Input() const;
    // Draws the plug-in's premultiplied output into GStreamer's output texture.
    bool Unpremultiply(GLuint premultipliedTexture, GLuint straightTexture, int width, int height);

private:
    struct EdgeProgram {
        fxgl::Program program;
        GLint pictureHeight = -1;
    };
    static bool Build(EdgeProgram& edge, const char* fragmentSource, const char* samplerName, std::string& log);
    void Draw(const EdgeProgram& edge, GLuint framebuffer, GLuint sourceTexture, int width, int height) const;

    // The plug-in's input picture, drawn by Premultiply. Not a pipeline
    // target: those keep the plug-in's own binding shadow, which lives only
    // inside the plug-in's calls.
    struct InputTarget {
        fxgl::Texture texture;
        fxgl::Framebuffer framebuffer;
        int width = 0, height = 0;
    };
    bool MakeInput(int width, int height);

    EdgeProgram premultiply_, unpremultiply_;
    fxgl::VertexArray vertexArray_;
    fxgl::Framebuffer outputFramebuffer_;
    InputTarget input_;
};

}  // namespace vyrigst
