#pragma once
// Loads the GL entry points above OpenGL 1.1 once per process, on the first GL
// instantiation. The result is remembered: a loader that failed once makes every
// later instantiation fail too.
namespace fxgl {

bool EnsureGlLoaded();
int GlLoaderInitCount();  // how many times the loader really ran (0 or 1); for tests

}  // namespace fxgl
