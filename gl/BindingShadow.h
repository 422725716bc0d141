#pragma once
// The GL state the pipeline changes, as the plug-in itself knows it during one
// host call, so that it neither asks the driver for it (a glGet may wait for a
// driver that runs GL on a worker thread) nor sets what is already set.
//
// Every GL call of the plug-in runs inside a host call's state guard
// (GlStateGuard.h), which opens a ShadowScope; so do a test that drives a pass
// itself and a test fixture that releases GL objects. A frame's shadow starts
// with the host's framebuffer, which comes with the frame, and its viewport,
// which the guard reads; the program, the vertex array, the array buffer, the
// active unit and the textures on the units the pipeline uses start as unknown
// (hosts should hand over the default state, but the guard promises the default
// state back whatever they handed over), so the first setting of each is
// always made and the guard resets whatever is still unknown at the end. GL
// initialisation and de-initialisation read every binding first, so their
// shadow starts fully known. Inside the scope the setters below skip redundant
// calls, and programs and the vertex array stay bound from pass to pass until
// the guard hands the state back; a texture stays on its unit too (a pass binds
// every unit its program samples, so a stale one is never read, and only a
// texture that is sampled while it is drawn into makes a feedback loop). The
// shadow lives for one call only, so it cannot go stale between calls; a
// setter used outside any scope stops the process, and so does deleting an
// object, whose bindings the shadow must drop.
//
// Every change of these states made inside a scope must go through these
// setters or the wrappers built on them, or the shadow would be wrong; the
// testing builds compare it with the driver when the guard closes.
#include <GL/glew.h>

namespace fxgl {

constexpr int kShadowedUnits = 16;
// A binding the plug-in has not made yet and does not know.
constexpr GLuint kUnknownBinding = 0xFFFFFFFFu;

struct BindingShadow {
    GLuint drawFramebuffer = 0, readFramebuffer = 0;
    GLuint program = 0;
    GLuint vertexArray = 0, arrayBuffer = 0;
    GLuint activeUnit = 0;
    GLuint textures[kShadowedUnits] = {};
    GLuint samplers[kShadowedUnits] = {};
    GLint viewport[4] = {0, 0, 0, 0};
    // The clear colour is known to be transparent black, the default.
    bool clearTransparent = true;
    // The states every draw of the pipeline takes for granted: no scissor,
    // depth or stencil test, no blending or culling, the full colour mask,
    // filled polygons and no pixel-unpack buffer. No pass changes them, so
    // once set they stay set for the rest of the call.
    bool drawDefaults = true;
};

// The shadow of the call under way on this thread; stops the process outside one.
BindingShadow& ActiveShadow();

// Opens the shadow of one host call that starts with `hostFramebuffer` bound,
// `hostViewport` set and the bindings above unknown, textures on units
// 0 .. unknownUnits - 1 (the others are taken as empty); nests, restoring the
// outer one when it ends.
class ShadowScope {
public:
    ShadowScope(GLuint hostFramebuffer, const GLint* hostViewport, int unknownUnits);
    // Opens the shadow of a call that has read every binding it may change.
    explicit ShadowScope(const BindingShadow& known);
    ~ShadowScope();
    ShadowScope(const ShadowScope&) = delete;
    ShadowScope& operator=(const ShadowScope&) = delete;
    BindingShadow& Shadow() { return shadow_; }

private:
    BindingShadow shadow_;
    BindingShadow* outer_;
};

void UseProgram(GLuint program);
void BindFramebuffers(GLuint draw, GLuint read);
inline void BindFramebuffer(GLuint framebuffer) { BindFramebuffers(framebuffer, framebuffer); }
void ActiveUnit(GLuint unit);
// Binds a 2D texture on a unit and leaves that unit active, also when the
// texture was bound there already: a call that acts on the active unit's
// texture (an upload, a parameter) then always edits this one.
void BindTexture(GLuint unit, GLuint texture);
void BindVertexArray(GLuint vertexArray);
// The GL_ARRAY_BUFFER binding (vertex data uploads; draws read the vertex array's own).
void BindArrayBuffer(GLuint buffer);
void SetViewport(GLint x, GLint y, GLsizei width, GLsizei height);
// x, y, width, height
inline void SetViewport(const GLint* viewport) { SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]); }
// Clears the colour of the draw framebuffer to transparent black.
void ClearToTransparent();
// Sets the states in BindingShadow::drawDefaults unless the shadow knows them set.
void UseDrawDefaults();
// A sampler object on a unit (0: the texture's own parameters).
void BindSampler(GLuint unit, GLuint sampler);
// GL drops the bindings of a name it deletes; the shadow must do the same,
// or a new object given the same name would be taken as bound already. Like
// the setters, they stop the process outside a scope.
void ForgetTexture(GLuint texture);
void ForgetFramebuffer(GLuint framebuffer);
void ForgetVertexArray(GLuint vertexArray);
void ForgetBuffer(GLuint buffer);
void ForgetSampler(GLuint sampler);

}  // namespace fxgl
