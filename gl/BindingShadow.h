#pragma once
// The bindings the pipeline changes, as the plug-in itself knows them during
// one host call, so that it neither asks the driver for them (a glGet may wait
// for a driver that runs GL on a worker thread) nor sets what is already set.
//
// Every host call that touches GL opens a ShadowScope through its state guard
// (GlStateGuard.h), and so does a test that drives a pass itself. A frame's
// shadow starts with the host's framebuffer, which comes with the frame; the
// program, the vertex array, the active unit and the textures on the units the
// pipeline uses start as unknown (hosts should hand over the default state, but
// the guard promises the default state back whatever they handed over), so the
// first setting of each is always made and the guard resets whatever is still
// unknown at the end. GL initialisation and de-initialisation read every
// binding first, so their shadow starts fully known. Inside the scope the
// setters below skip redundant calls, and programs and the vertex array stay
// bound from pass to pass until the guard hands the state back; a texture stays
// on its unit too (a pass binds every unit its program samples, so a stale one
// is never read, and only a texture that is sampled while it is drawn into
// makes a feedback loop). The shadow lives for one call only, so it cannot go
// stale between calls; a setter used outside any scope stops the process.
//
// Every binding of these kinds made inside a scope must go through these
// setters or the wrappers built on them, or the shadow would be wrong; test
// builds compare it with the driver when the guard closes.
#include <GL/glew.h>

namespace fxgl {

constexpr int kShadowedUnits = 16;
// A binding the plug-in has not made yet and does not know.
constexpr GLuint kUnknownBinding = 0xFFFFFFFFu;

struct BindingShadow {
    GLuint drawFramebuffer = 0, readFramebuffer = 0;
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint activeUnit = 0;
    GLuint textures[kShadowedUnits] = {};
    GLuint samplers[kShadowedUnits] = {};
    // The states every draw of the pipeline takes for granted: no scissor,
    // depth or stencil test, no blending or culling, the full colour mask,
    // filled polygons and no pixel-unpack buffer. No pass changes them, so
    // once set they stay set for the rest of the call.
    bool drawDefaults = true;
};

// The shadow of the call under way on this thread; stops the process outside one.
BindingShadow& ActiveShadow();

// Opens the shadow of one host call that starts with `hostFramebuffer` bound
// and the bindings above unknown, textures on units 0 .. unknownUnits - 1 (the
// others are taken as empty); nests, restoring the outer one when it ends.
class ShadowScope {
public:
    ShadowScope(GLuint hostFramebuffer, int unknownUnits);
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
// Binds a 2D texture on a unit (making the unit active when it binds).
void BindTexture(GLuint unit, GLuint texture);
// Binds a 2D texture on a unit and leaves that unit active, for the calls that
// act on the active unit's texture (uploads, parameters). BindTexture skips a
// binding the shadow already knows, and with it the change of unit.
void BindTextureToEdit(GLuint unit, GLuint texture);
void BindVertexArray(GLuint vertexArray);
// Sets the states in BindingShadow::drawDefaults unless the shadow knows them set.
void UseDrawDefaults();
// A sampler object on a unit (0: the texture's own parameters).
void BindSampler(GLuint unit, GLuint sampler);
// GL drops the bindings of a name it deletes; the shadow must do the same,
// or a new object given the same name would be taken as bound already.
void ForgetTexture(GLuint texture);
void ForgetFramebuffer(GLuint framebuffer);
void ForgetVertexArray(GLuint vertexArray);
void ForgetSampler(GLuint sampler);

}  // namespace fxgl
