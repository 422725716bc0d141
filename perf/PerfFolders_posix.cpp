// Linux and macOS: paths are plain bytes, '/' separates folders, and the Documents folder comes
// from the XDG user-dirs file when the user configured one.
#include "perf/PerfFolders.h"

#include <sys/stat.h>

#include <fstream>

namespace perf {

const char kFolderSeparator = '/';

namespace {

// One line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path; anything else
// (comments, other folders, relative paths the format does not allow) gives "".
std::string DocumentsFromUserDirsLine(const std::string& line, const std::string& home) {
    static const std::string kKey = "XDG_DOCUMENTS_DIR=";
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) return {};
    std::string value = line.substr(start + kKey.size());
    value.erase(value.find_last_not_of(" \t\r") + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
        value = home + value.substr(5);
    else if (value.empty() || value.front() != '/')
        return {};
    // The candidate appends its own separator.
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}

}  // namespace

std::string FindDocumentsFolder(const EnvLookup& env) {
    const char* home = env("HOME");
    if (home == nullptr || *home == '\0') return {};
    const char* configHome = env("XDG_CONFIG_HOME");
    const std::string config =
        configHome != nullptr && *configHome != '\0' ? std::string(configHome) : std::string(home) + "/.config";
    std::ifstream userDirs(config + "/user-dirs.dirs");
    std::string documents;
    // Later lines win, as when the file is sourced by a shell.
    for (std::string line; std::getline(userDirs, line);) {
        std::string found = DocumentsFromUserDirsLine(line, home);
        if (!found.empty()) documents = std::move(found);
    }
    return documents.empty() ? std::string(home) + "/Documents" : documents;
}

bool FileExists(const std::string& path) {
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0;
}

std::FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "ab"); }

}  // namespace perf
