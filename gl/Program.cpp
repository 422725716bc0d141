/*
 * Compiles and links GLSL programs in two steps. Start creates both shaders and the program, fixes
 * the attribute locations and links without reading any status, then parks the objects in
 * linking_. Finish takes them back, reads the link status, detaches the shaders and, on failure,
 * logs the first stage that failed. ParallelCompiles raises the driver's compiler thread count
 * while it lives and then restores the host's value.
 */
#include "gl/Program.h"

#include <utility>
#include <vector>

namespace fxgl {
namespace {

std::string InfoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so the buffer is still a terminated string when the driver reports a
    // length of 0.
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1), '\0');
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, text.data());
    else
        glGetShaderInfoLog(object, length, nullptr, text.data());
    return std::string(text.data());
}

ShaderObject StartCompile(GLenum stage, std::string_view source) {
    ShaderObject shader(glCreateShader(stage));
    const char* text = source.data();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader.Id(), 1, &text, &length);
    glCompileShader(shader.Id());
    return shader;
}

bool Compiled(const ShaderObject& shader, const char* prefix, std::string& log) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.Id(), GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    log += prefix + InfoLog(shader.Id(), false) + "\n";
    return false;
}

void SetCompilerThreads(GLuint threads) {
    if (GLEW_KHR_parallel_shader_compile)
        glMaxShaderCompilerThreadsKHR(threads);
    else
        glMaxShaderCompilerThreadsARB(threads);
}

}  // namespace

void Program::Start(std::string_view vertexSource, std::string_view fragmentSource) {
    program_.Reset();
    Pending pending;
    pending.vertex = StartCompile(GL_VERTEX_SHADER, vertexSource);
    pending.fragment = StartCompile(GL_FRAGMENT_SHADER, fragmentSource);
    pending.program = ProgramObject(glCreateProgram());
    const GLuint id = pending.program.Id();
    glAttachShader(id, pending.vertex.Id());
    glAttachShader(id, pending.fragment.Id());
    // Every quad in the pipeline feeds position on 0 and texture coordinate on 1.
    glBindAttribLocation(id, 0, "vPosition");
    glBindAttribLocation(id, 1, "vUV");
    // A program whose shaders did not compile fails to link without an error;
    // Finish tells which stage it was.
    glLinkProgram(id);
    linking_ = std::move(pending);
}

bool Program::Finish(std::string& log) {
    // Exchanging leaves linking_ empty, so a second Finish without a new Start returns false and
    // makes no GL call.
    Pending pending = std::exchange(linking_, Pending{});
    if (!pending.program) return false;
    const GLuint id = pending.program.Id();
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    // Detached shaders are freed once pending's ShaderObjects go out of scope, rather than staying
    // alive while attached to a kept program.
    glDetachShader(id, pending.vertex.Id());
    glDetachShader(id, pending.fragment.Id());
    if (ok != GL_TRUE) {
        // The checks short-circuit: a vertex failure logs only that stage, and the link log is
        // added only when both stages compiled.
        if (Compiled(pending.vertex, "Vertex Shader error: ", log) &&
            Compiled(pending.fragment, "Fragment Shader error: ", log))
            log += "Program link error: " + InfoLog(id, true) + "\n";
        return false;
    }
    program_ = std::move(pending.program);
    return true;
}

ParallelCompiles::ParallelCompiles()
    : available_(GLEW_KHR_parallel_shader_compile || GLEW_ARB_parallel_shader_compile) {
    if (!available_) return;
    // The host's value is read before changing it, so the destructor can put it back.
    glGetIntegerv(GL_MAX_SHADER_COMPILER_THREADS_KHR, &hostThreads_);
    // All ones: as many threads as the driver sees fit.
    SetCompilerThreads(0xFFFFFFFFu);
}

ParallelCompiles::~ParallelCompiles() {
    if (available_) SetCompilerThreads(static_cast<GLuint>(hostThreads_));
}

GLint Program::Location(const char* uniformName) const {
    // Without a linked program this returns -1, a location that CachedUniform never sends to.
    return program_ ? glGetUniformLocation(program_.Id(), uniformName) : -1;
}

}  // namespace fxgl
