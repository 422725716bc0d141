/*
 * Turns a Documents path and three environment variables into an ordered list of folders, and
 * keeps one such list for the real process environment.
 */
#include "perf/PerfFolders.h"

#include <cstdlib>

namespace perf {

std::vector<std::string> BuildCandidateFolders(const std::string& documents, const EnvLookup& env) {
    // Ending this part with the separator lets callers append a file name such as "perf_on"
    // directly.
    const std::string vyrFx = std::string("VyrFX") + kFolderSeparator;
    std::vector<std::string> folders;
    if (!documents.empty()) folders.push_back(documents + kFolderSeparator + vyrFx);
    for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
        if (const char* value = env(name))
            folders.push_back(std::string(value) + kFolderSeparator + "Documents" + kFolderSeparator + vyrFx);
    }
    return folders;
}

const std::vector<std::string>& CandidateFolders() {
    static std::vector<std::string> folders;
    if (folders.empty()) {
        const EnvLookup env = [](const char* name) { return std::getenv(name); };
        // Static: a rebuild after an empty list reuses this first lookup.
        static const std::string documents = FindDocumentsFolder(env);
        folders = BuildCandidateFolders(documents, env);
    }
    return folders;
}

}  // namespace perf
