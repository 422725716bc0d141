/*
 * Implements the loader with LoadLibraryA and GetProcAddress, turning a failed load into a message
 * made of the Windows error code and its system text.
 */
#include "DynamicLibrary.h"

#include <windows.h>

#include <algorithm>

namespace headless {

void* OpenLibrary(const std::string& path, std::string& error) {
    // LoadLibrary wants backslashes; build systems hand over forward slashes.
    std::string windowsPath = path;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    // A missing dependency must fail the call, not open a message box.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(windowsPath.c_str());
    // Taken right after the load, before later calls can overwrite the thread's last error.
    const DWORD code = GetLastError();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        char message[512] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
                       sizeof message, nullptr);
        // Code 126 with a system text gives "error 126: text"; the CR/LF that FormatMessage leaves
        // at the end is trimmed below.
        error = "error " + std::to_string(code) + (message[0] != '\0' ? std::string(": ") + message : "");
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    }
    return module;
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace headless
