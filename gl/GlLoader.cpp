#include "gl/GlLoader.h"

#include <GL/glew.h>

namespace fxgl {
namespace {

bool g_tried = false;
bool g_loaded = false;
int g_initCount = 0;

}  // namespace

bool EnsureGlLoaded() {
    if (g_tried) return g_loaded;
    g_tried = true;
    ++g_initCount;
    glewExperimental = GL_TRUE;  // core profiles hide extension strings GLEW relies on otherwise
    const GLenum result = glewInit();
    // Under EGL (no X server) GLEW loads the core entry points, then fails to
    // find a GLX display; the GL functions we need are loaded by then.
    g_loaded = (result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) && glGenFramebuffers != nullptr &&
               glCreateProgram != nullptr;
    // No glGetError here: the error queue belongs to the host, and an error it
    // left pending must still be there after our call. GLEW 2.x lists the
    // extensions of a 3.0+ context with glGetStringi, which raises no error on
    // core profiles (the GL tests check that a host sees no error of ours).
    return g_loaded;
}

int GlLoaderInitCount() { return g_initCount; }

}  // namespace fxgl
