#pragma once
// A linked vertex + fragment program. Built once at GL initialisation; uniform
// locations are looked up right after linking and kept by the pass that owns
// the program, never looked up per frame.
#include <string>
#include <string_view>

#include "gl/BindingShadow.h"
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

// A float or vec2 uniform of one program that is sent only when its value
// changes (a program keeps its uniforms' values while it lives) and never to a
// uniform the compiler removed. Bound to a new location by Reset, which forgets
// what was sent. The program must be current when a value is set.
class CachedUniform {
public:
    void Reset(GLint location) {
        location_ = location;
        sent_ = false;
    }
    GLint Location() const { return location_; }
    // Const: a pass's program is shared read-only; what was sent is a cache.
    void Set(float x) const {
        if (location_ < 0 || (sent_ && x == value_[0])) return;
        glUniform1f(location_, x);
        Remember(x, 0.0f);
    }
    void Set(float x, float y) const {
        if (location_ < 0 || (sent_ && x == value_[0] && y == value_[1])) return;
        glUniform2f(location_, x, y);
        Remember(x, y);
    }

private:
    void Remember(float x, float y) const {
        value_[0] = x;
        value_[1] = y;
        // A NaN never equals itself, so it is simply sent again next time.
        sent_ = true;
    }
    GLint location_ = -1;
    mutable bool sent_ = false;
    mutable float value_[2] = {0.0f, 0.0f};
};

// Makes a program current. It stays current until the next pass changes it
// or the call's state guard ends (see BindingShadow.h).
inline void UseProgram(const Program& program) { UseProgram(program.Id()); }

}  // namespace fxgl
