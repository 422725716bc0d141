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
    // glewInit may leave a GL_INVALID_ENUM from its extension probing on core profiles.
    for (int i = 0; g_loaded && i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return g_loaded;
}

int GlLoaderInitCount() { return g_initCount; }

}  // namespace fxgl
