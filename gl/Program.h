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
    bool Build(std::string_view vertexSource, std::string_view fragmentSource, std::string& log) {
        Start(vertexSource, fragmentSource);
        return Finish(log);
    }
    // Build in two halves. Start hands the sources to the driver and links
    // without asking for any result, so a driver that compiles in the
    // background (GL_KHR_parallel_shader_compile) works on every program
    // started before the first Finish; Finish waits for this one and keeps or
    // drops it as Build does. The program does not exist in between.
    void Start(std::string_view vertexSource, std::string_view fragmentSource);
    bool Finish(std::string& log);
    void Release() {
        program_.Reset();
        linking_ = Pending{};
    }
    bool Exists() const { return static_cast<bool>(program_); }
    GLuint Id() const { return program_.Id(); }
    GLint Location(const char* uniformName) const;

private:
    struct Pending {
        ProgramObject program;
        ShaderObject vertex, fragment;
    };
    ProgramObject program_;
    Pending linking_;  // between Start and Finish
};

// While it lives, lets the driver compile programs on as many threads as it
// likes, where it can (GL_KHR_parallel_shader_compile or its ARB form), and
// then gives the context back the host's setting.
class ParallelCompiles {
public:
    ParallelCompiles();
    ~ParallelCompiles();
    ParallelCompiles(const ParallelCompiles&) = delete;
    ParallelCompiles& operator=(const ParallelCompiles&) = delete;

private:
    bool available_ = false;
    GLint hostThreads_ = 0;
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
