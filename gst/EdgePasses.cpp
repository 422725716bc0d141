/*
 * Compiles the two alpha conversion programs and runs each as one three-vertex draw into a
 * framebuffer. Create builds premultiply, then unpremultiply, releasing everything on the first
 * failure, and only then makes the empty vertex array and the output framebuffer. Premultiply
 * draws into the input target, remade only on a size change, which Input hands to the plug-in;
 * Unpremultiply attaches GStreamer's texture to the output framebuffer just for its draw. The
 * bindings these methods touch go back to 0 before they return.
 */
#include "EdgePasses.h"

#include "gst/GlslTexts.h"

namespace vyrigst {
namespace {

// A compiled shader, or 0 with the driver's log appended to `log`.
GLuint Compile(GLenum stage, const char* source, std::string& log) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    // Logs past 2047 characters are cut off; the zeroed buffer keeps the text terminated.
    char text[2048] = {};
    glGetShaderInfoLog(shader, sizeof text, nullptr, text);
    log += text;
    glDeleteShader(shader);
    return 0;
}

ProgramName Link(const char* vertexSource, const char* fragmentSource, std::string& log) {
    const GLuint vertex = Compile(GL_VERTEX_SHADER, vertexSource, log);
    // The fragment stage is compiled only after the vertex stage succeeds, so fragment == 0 covers
    // both failures.
    const GLuint fragment = vertex != 0 ? Compile(GL_FRAGMENT_SHADER, fragmentSource, log) : 0;
    if (fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        return ProgramName();
    }
    ProgramName program(glCreateProgram());
    glAttachShader(program.Id(), vertex);
    glAttachShader(program.Id(), fragment);
    glLinkProgram(program.Id());
    glDeleteShader(vertex);  // the program keeps them while it lives
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program.Id(), GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return program;
    char text[2048] = {};
    glGetProgramInfoLog(program.Id(), sizeof text, nullptr, text);
    log += text;
    // Returning an empty name destroys program, which deletes the unlinked program.
    return ProgramName();
}

}  // namespace

bool EdgePasses::Build(EdgeProgram& edge, const char* fragmentSource, const char* samplerName, std::string& log) {
    edge.program = Link(kGlsl_edge_vertex, fragmentSource, log);
    if (edge.program.Id() == 0) return false;
    // The location is -1 when the program has no active pictureHeight uniform; Draw's glUniform1i
    // then does nothing.
    edge.pictureHeight = glGetUniformLocation(edge.program.Id(), "pictureHeight");
    // glUniform1i needs the program current; the sampler stays on unit 0 for the program's life,
    // matching the unit Draw binds.
    glUseProgram(edge.program.Id());
    glUniform1i(glGetUniformLocation(edge.program.Id(), samplerName), 0);
    glUseProgram(0);
    return true;
}

bool EdgePasses::Create(std::string& log) {
    // Unpremultiply is built only if premultiply was; Release clears whichever exists.
    if (!Build(premultiply_, kGlsl_edge_premultiply, "straightPicture", log) ||
        !Build(unpremultiply_, kGlsl_edge_unpremultiply, "premultipliedPicture", log)) {
        Release();
        return false;
    }
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    vertexArray_ = VertexArrayName(name);
    name = 0;
    glGenFramebuffers(1, &name);
    outputFramebuffer_ = FramebufferName(name);
    return true;
}

void EdgePasses::Release() {
    premultiply_.program.Reset();
    unpremultiply_.program.Reset();
    vertexArray_.Reset();
    outputFramebuffer_.Reset();
    input_ = InputTarget{};
}

bool EdgePasses::MakeInput(int width, int height) {
    // The old target is deleted before the new one is made, so only one exists at a time.
    input_ = InputTarget{};
    GLuint name = 0;
    glGenTextures(1, &name);
    input_.texture = TextureName(name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // As a host's layer texture: plug-ins may sample it between texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    name = 0;
    glGenFramebuffers(1, &name);
    input_.framebuffer = FramebufferName(name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input_.texture.Id(), 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        // A size of 0 x 0 after failure makes the next call retry: a 1920 x 1080 frame that fails
        // here is tried again on the next 1920 x 1080 frame.
        input_ = InputTarget{};
        return false;
    }
    input_.width = width;
    input_.height = height;
    return true;
}

bool EdgePasses::Premultiply(GLuint straightTexture, int width, int height) {
    // The target starts at 0 x 0, so the first call always makes it; a change from 1280 x 720 to
    // 1920 x 1080 remakes it.
    if ((input_.width != width || input_.height != height) && !MakeInput(width, height)) return false;
    Draw(premultiply_, input_.framebuffer.Id(), straightTexture, width, height);
    return true;
}

headless::HostTexture EdgePasses::Input() const {
    const auto width = static_cast<uint32_t>(input_.width), height = static_cast<uint32_t>(input_.height);
    return headless::HostTexture{input_.texture.Id(), width, height, width, height};
}

bool EdgePasses::Unpremultiply(GLuint premultipliedTexture, GLuint straightTexture, int width, int height) {
    // The output texture is passed per call, so it is attached afresh each time.
    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer_.Id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, straightTexture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // An incomplete framebuffer skips the draw but still detaches the texture, and the call
    // returns false.
    if (complete) Draw(unpremultiply_, outputFramebuffer_.Id(), premultipliedTexture, width, height);
    // Let go of GStreamer's texture at once: an attachment would keep a
    // texture the buffer pool frees alive, and the framebuffer is ours.
    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer_.Id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

void EdgePasses::Draw(const EdgeProgram& edge, GLuint framebuffer, GLuint sourceTexture, int width, int height) const {
    // Every binding goes back to GL's default afterwards: the context is
    // GStreamer's, and its other elements expect it as they left it.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glUseProgram(edge.program.Id());
    glUniform1i(edge.pictureHeight, height);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sourceTexture);
    // No attribute is enabled on the empty vertex array, so the edge vertex program makes its
    // three vertices alone; the array is bound because a core profile context refuses draws
    // without one.
    glBindVertexArray(vertexArray_.Id());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace vyrigst
