#include "gl/Program.h"

#include <vector>

namespace fxgl {
namespace {

std::string InfoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1), '\0');
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, text.data());
    else
        glGetShaderInfoLog(object, length, nullptr, text.data());
    return std::string(text.data());
}

ShaderObject Compile(GLenum stage, std::string_view source, std::string& log) {
    ShaderObject shader(glCreateShader(stage));
    const char* text = source.data();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader.Id(), 1, &text, &length);
    glCompileShader(shader.Id());
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.Id(), GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        log += stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ";
        log += InfoLog(shader.Id(), false);
        log += "\n";
        return ShaderObject();
    }
    return shader;
}

}  // namespace

bool Program::Build(std::string_view vertexSource, std::string_view fragmentSource, std::string& log) {
    program_.Reset();
    ShaderObject vertex = Compile(GL_VERTEX_SHADER, vertexSource, log);
    if (!vertex) return false;
    ShaderObject fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (!fragment) return false;

    ProgramObject program(glCreateProgram());
    glAttachShader(program.Id(), vertex.Id());
    glAttachShader(program.Id(), fragment.Id());
    // Every quad in the pipeline feeds position on 0 and texture coordinate on 1.
    glBindAttribLocation(program.Id(), 0, "vPosition");
    glBindAttribLocation(program.Id(), 1, "vUV");
    glLinkProgram(program.Id());
    GLint ok = GL_FALSE;
    glGetProgramiv(program.Id(), GL_LINK_STATUS, &ok);
    glDetachShader(program.Id(), vertex.Id());
    glDetachShader(program.Id(), fragment.Id());
    if (ok != GL_TRUE) {
        log += "Program link error: " + InfoLog(program.Id(), true) + "\n";
        return false;
    }
    program_ = std::move(program);
    return true;
}

GLint Program::Location(const char* uniformName) const {
    return program_ ? glGetUniformLocation(program_.Id(), uniformName) : -1;
}

}  // namespace fxgl
