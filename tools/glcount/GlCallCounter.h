#pragma once
// Counts the GL calls a loaded plug-in makes, for the benchmark and the state
// tests (Linux). Two kinds of entry point reach the driver:
//  - those above OpenGL 1.1 go through GLEW's function pointers, which the
//    plug-in and the host share (one libGLEW in the process): Install()
//    points them at counting wrappers;
//  - the OpenGL 1.1 ones bind to the GL library by name: this module defines
//    counting ones of its own, which win for every module loaded after the
//    executable, provided the executable exports them (ENABLE_EXPORTS).
// Install after the plug-in's first GL instantiation (its glewInit would put
// the real pointers back). Counting runs only while switched on.
#include <string>
#include <vector>

namespace headless {

struct GlCallCount {
    long calls = 0;
    long gets = 0;                   // glGet*, glGetError included: each may wait for the driver
    std::vector<std::string> names;  // every call in order, when asked for
};

class GlCallCounter {
public:
    static bool Install();  // false when the 1.1 entry points are not this module's
    static void Start(bool recordNames = false);
    static GlCallCount Stop();
};

}  // namespace headless
