#pragma once
// Where the performance log looks for its "perf_on" marker and writes "perf.log". Folder strings
// are bytes as the platform's file functions below take them; the platform difference lives in
// PerfFolders_posix.cpp and PerfFolders_win.cpp.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace perf {

// Looks an environment variable up: nullptr when unset, "" when set but empty.
using EnvLookup = std::function<const char*(const char* name)>;

// Ends every candidate folder and joins the fixed folder names.
extern const char kFolderSeparator;

// The user's Documents folder, or "" when there is none. Uncached: see CandidateFolders().
std::string FindDocumentsFolder(const EnvLookup& env);

// In order: Documents + "VyrFX", then "OneDrive", "USERPROFILE" and "PUBLIC" each + "Documents"
// + "VyrFX", every one ending with the separator. Missing sources are left out; a variable that
// is set but empty still counts, and duplicates stay, so the order alone decides.
std::vector<std::string> BuildCandidateFolders(const std::string& documents, const EnvLookup& env);

// The process-wide list from the real environment. Rebuilt on request while it is empty, kept
// once it has an entry; the Documents folder is looked up once per process.
const std::vector<std::string>& CandidateFolders();

// False also when the status cannot be read.
bool FileExists(const std::string& path);
// Appends in binary mode, so lines end with a bare line feed everywhere. Never creates a folder.
std::FILE* OpenForAppend(const std::string& path);

}  // namespace perf
