#pragma once
// Loads a shared library and looks up its exported functions: dlopen/dlsym on
// Linux and macOS (DynamicLibrary_posix.cpp), LoadLibrary/GetProcAddress on
// Windows (DynamicLibrary_win.cpp).
#include <string>

namespace headless {

// A handle to the loaded library; null on failure, with the reason in `error`.
void* OpenLibrary(const std::string& path, std::string& error);
// The address of an exported symbol; null when absent.
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

}  // namespace headless
