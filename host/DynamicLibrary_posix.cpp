/*
 * Implements the loader with dlopen, resolving every symbol at load time (RTLD_NOW) and keeping
 * them out of the process's global namespace (RTLD_LOCAL).
 */
#include "DynamicLibrary.h"

#include <dlfcn.h>

namespace headless {

void* OpenLibrary(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "unknown error";
    }
    return handle;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

}  // namespace headless
