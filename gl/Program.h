#pragma once
// A linked vertex + fragment program. Built once at GL initialisation; uniform
// locations are looked up right after linking and kept by the pass that owns
// the program, never looked up per frame.
#include <string>
#include <string_view>

#include "gl/GlObject.h"

namespace fxgl {

class Program {
public:
    // Compiles and links. On failure the driver's log is appended to `log`
    // after a prefix naming the stage ("Fragment Shader error: ", "Vertex
    // Shader error: " or "Program link error: ") and nothing is kept.
    bool Build(std::string_view vertexSource, std::string_view fragmentSource, std::string& log);
    void Release() { program_.Reset(); }
    bool Exists() const { return static_cast<bool>(program_); }
    GLuint Id() const { return program_.Id(); }
    GLint Location(const char* uniformName) const;

private:
    ProgramObject program_;
};

// Makes a program current for a scope; no program is current afterwards.
class ScopedProgram {
public:
    explicit ScopedProgram(const Program& program) { glUseProgram(program.Id()); }
    ~ScopedProgram() { glUseProgram(0); }
    ScopedProgram(const ScopedProgram&) = delete;
    ScopedProgram& operator=(const ScopedProgram&) = delete;
};

// Binds a 2D texture on a unit for a scope; the unit is emptied and unit 0 made
// active again afterwards, which is the state hosts expect.
class ScopedTexture {
public:
    ScopedTexture(GLuint unit, GLuint texture) : unit_(unit) {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, texture);
        glActiveTexture(GL_TEXTURE0);
    }
    ~ScopedTexture() {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    ScopedTexture(const ScopedTexture&) = delete;
    ScopedTexture& operator=(const ScopedTexture&) = delete;

private:
    GLuint unit_;
};

}  // namespace fxgl
