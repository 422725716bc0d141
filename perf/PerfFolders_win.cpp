// Windows: the Documents folder comes from the shell, and byte paths become UTF-16 for the wide
// file functions, so folder names outside the ANSI code page still work.
#include "perf/PerfFolders.h"

#include <share.h>
#include <sys/stat.h>
#include <windows.h>

namespace perf {

const char kFolderSeparator = '\\';

namespace {

// The Documents path is stored as UTF-8 while environment values arrive in the ANSI code page:
// strict UTF-8 first, and a string that is not valid UTF-8 is taken as ANSI.
std::wstring ToWidePath(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    for (const UINT codePage : {UINT{CP_UTF8}, UINT{CP_ACP}}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int wideLength = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
        if (wideLength <= 0) continue;
        std::wstring wide(static_cast<size_t>(wideLength), L'\0');
        MultiByteToWideChar(codePage, flags, bytes.data(), length, &wide[0], wideLength);
        return wide;
    }
    return {};
}

}  // namespace

// Loaded at run time so the plug-in does not import the shell library at load time.
std::string FindDocumentsFolder(const EnvLookup&) {
    using GetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    constexpr int kPersonalFolder = 5;  // CSIDL_PERSONAL: the user's Documents
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (shell == nullptr) return {};
    std::string utf8;
    const auto getFolderPath =
        reinterpret_cast<GetFolderPathW>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    wchar_t path[MAX_PATH] = {};
    if (getFolderPath != nullptr && SUCCEEDED(getFolderPath(nullptr, kPersonalFolder, nullptr, 0, path))) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
        if (size > 1) {
            utf8.resize(static_cast<size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, path, -1, &utf8[0], size, nullptr, nullptr);
            utf8.pop_back();  // the terminator the call counted
        }
    }
    FreeLibrary(shell);
    return utf8;
}

bool FileExists(const std::string& path) {
    const std::wstring wide = ToWidePath(path);
    struct _stat64 status;
    return !wide.empty() && _wstat64(wide.c_str(), &status) == 0;
}

// Shared open, so a viewer or another host process appending to the same log does not lock it.
std::FILE* OpenForAppend(const std::string& path) {
    const std::wstring wide = ToWidePath(path);
    return wide.empty() ? nullptr : _wfsopen(wide.c_str(), L"ab", _SH_DENYNO);
}

}  // namespace perf
