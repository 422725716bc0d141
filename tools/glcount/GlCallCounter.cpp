/*
 * Counts the OpenGL calls made between Start and Stop, how many of them are glGet queries, and
 * optionally each call's name. GLEW-loaded entry points are counted by swapping GLEW's function
 * pointers for wrappers that forward to the saved originals. The OpenGL 1.1 entry points, which
 * GLEW links directly, are counted by exported functions of the same name that forward to the next
 * definition found by dlsym. Both routes feed one Count function and the globals it updates.
 * Install must run after GLEW has loaded its pointers, since a pointer still null then is left
 * uncounted.
 */
#include "GlCallCounter.h"

#include <GL/glew.h>
#include <dlfcn.h>

namespace headless {
namespace {

// Off until Start and again after Stop; Count returns at once while it is false.
bool g_counting = false;
bool g_recordNames = false;
GlCallCount g_count;

void Count(const char* name) {
    if (!g_counting) return;
    ++g_count.calls;
    // Checks characters 2 to 4, just after "gl": "glGetIntegerv" counts as a get, "glGenTextures"
    // does not.
    if (name[2] == 'G' && name[3] == 'e' && name[4] == 't') ++g_count.gets;
    if (g_recordNames) g_count.names.emplace_back(name);
}

// A GLEW function pointer replaced by a wrapper that counts, then calls the
// function GLEW had loaded.
template <typename F, F* Slot>
struct Hook;
// Specialised on the pointer type and the address of GLEW's pointer variable, so each hooked
// function has its own instantiation with its own real and name.
template <typename R, typename... A, R(GLAPIENTRY** Slot)(A...)>
struct Hook<R(GLAPIENTRY*)(A...), Slot> {
    static inline R(GLAPIENTRY* real)(A...) = nullptr;
    static inline const char* name = nullptr;
    static R GLAPIENTRY Call(A... args) {
        Count(name);
        return real(args...);
    }
    static void Install(const char* glName) {
        // Skips a pointer GLEW did not load, and one already hooked: a second Install would
        // otherwise save Call as real and make Call call itself.
        if (*Slot == nullptr || *Slot == &Call) return;
        name = glName;
        real = *Slot;
        *Slot = &Call;
    }
};

// Pastes GLEW's variable name, so FX_HOOK(BindBuffer) hooks __glewBindBuffer and counts it as
// "glBindBuffer".
#define FX_HOOK(Name) Hook<decltype(__glew##Name), &__glew##Name>::Install("gl" #Name)

// The OpenGL 1.1 entry points: counted here, then handed to the next
// definition in the search order (the GL library).
template <typename F>
F Next(const char* name) {
    // RTLD_NEXT searches only the objects after this one, so the lookup skips the definitions
    // below and finds the GL library's.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
// Defines an exported C function under the GL name itself, which wins over the library's when this
// module comes first in the search order; the static resolves the forwarded function once, on the
// first call.
#define FX_NEXT(Ret, Name, Params, Args)                                           \
    extern "C" __attribute__((visibility("default"))) Ret GLAPIENTRY Name Params { \
        static const auto next = Next<Ret(GLAPIENTRY*) Params>(#Name);             \
        Count(#Name);                                                              \
        return next Args;                                                          \
    }

}  // namespace

FX_NEXT(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))
FX_NEXT(void, glClear, (GLbitfield mask), (mask))
FX_NEXT(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
FX_NEXT(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))
FX_NEXT(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
FX_NEXT(void, glFlush, (void), ())
FX_NEXT(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures))
FX_NEXT(GLenum, glGetError, (void), ())
FX_NEXT(void, glGetIntegerv, (GLenum pname, GLint* data), (pname, data))
FX_NEXT(void, glGetFloatv, (GLenum pname, GLfloat* data), (pname, data))
FX_NEXT(void, glGetBooleanv, (GLenum pname, GLboolean* data), (pname, data))
FX_NEXT(GLboolean, glIsEnabled, (GLenum cap), (cap))
FX_NEXT(GLboolean, glIsTexture, (GLuint texture), (texture))
FX_NEXT(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
FX_NEXT(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode))
FX_NEXT(void, glEnable, (GLenum cap), (cap))
FX_NEXT(void, glDisable, (GLenum cap), (cap))
FX_NEXT(void, glBlendFunc, (GLenum s, GLenum d), (s, d))
FX_NEXT(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
FX_NEXT(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))
FX_NEXT(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p),
        (x, y, w, h, f, t, p))
FX_NEXT(void, glTexImage2D,
        (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum f, GLenum t,
         const void* p),
        (target, level, internal, w, h, border, f, t, p))
FX_NEXT(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))
FX_NEXT(void, glTexSubImage2D,
        (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, const void* p),
        (target, level, x, y, w, h, f, t, p))
FX_NEXT(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))

bool GlCallCounter::Install() {
    FX_HOOK(ActiveTexture);
    FX_HOOK(AttachShader);
    FX_HOOK(BeginQuery);
    FX_HOOK(BindAttribLocation);
    FX_HOOK(BindBuffer);
    FX_HOOK(BindFramebuffer);
    FX_HOOK(BindSampler);
    FX_HOOK(BindVertexArray);
    FX_HOOK(BlendFuncSeparate);
    FX_HOOK(BufferData);
    FX_HOOK(BufferSubData);
    FX_HOOK(CheckFramebufferStatus);
    FX_HOOK(CompileShader);
    FX_HOOK(CreateProgram);
    FX_HOOK(CreateShader);
    FX_HOOK(DeleteBuffers);
    FX_HOOK(DeleteFramebuffers);
    FX_HOOK(DeleteProgram);
    FX_HOOK(DeleteQueries);
    FX_HOOK(DeleteSamplers);
    FX_HOOK(DeleteShader);
    FX_HOOK(DeleteVertexArrays);
    FX_HOOK(DetachShader);
    FX_HOOK(DrawArraysInstanced);
    FX_HOOK(DrawBuffers);
    FX_HOOK(EnableVertexAttribArray);
    FX_HOOK(EndQuery);
    FX_HOOK(FramebufferTexture2D);
    FX_HOOK(GenBuffers);
    FX_HOOK(GenFramebuffers);
    FX_HOOK(GenQueries);
    FX_HOOK(GenSamplers);
    FX_HOOK(GenVertexArrays);
    FX_HOOK(GetProgramInfoLog);
    FX_HOOK(GetProgramiv);
    FX_HOOK(GetQueryObjectui64v);
    FX_HOOK(GetQueryObjectuiv);
    FX_HOOK(GetShaderInfoLog);
    FX_HOOK(GetShaderiv);
    FX_HOOK(GetUniformLocation);
    FX_HOOK(GetUniformfv);
    FX_HOOK(LinkProgram);
    FX_HOOK(QueryCounter);
    FX_HOOK(SamplerParameteri);
    FX_HOOK(ShaderSource);
    FX_HOOK(Uniform1f);
    FX_HOOK(Uniform1i);
    FX_HOOK(Uniform2f);
    FX_HOOK(Uniform3f);
    FX_HOOK(Uniform4f);
    FX_HOOK(UseProgram);
    FX_HOOK(VertexAttribPointer);
    // The 1.1 entry points the plug-in reaches must be this module's.
    void* viewport = dlsym(RTLD_DEFAULT, "glViewport");
    // If the global lookup finds another module's glViewport, the 1.1 calls would bypass counting;
    // false is returned then, though the GLEW hooks above stay installed.
    return viewport == reinterpret_cast<void*>(&glViewport);
}

void GlCallCounter::Start(bool recordNames) {
    // Reset before counting starts, so a second Start drops the previous run's counts and names.
    g_count = GlCallCount{};
    g_recordNames = recordNames;
    g_counting = true;
}

GlCallCount GlCallCounter::Stop() {
    g_counting = false;
    // Returned by value, so a later Start does not change a result already taken.
    return g_count;
}

}  // namespace headless
