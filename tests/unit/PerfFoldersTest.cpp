/*
 * Checks how the folders for the performance files are worked out. BuildCandidateFolders orders
 * the candidates from the documents folder and three environment variables, and
 * FindDocumentsFolder reads the documents folder from a user-dirs file under a temporary home.
 * Both take the environment through an EnvLookup, so the tests feed a map instead of the process
 * environment.
 */
#include "perf/PerfFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::string>;

// The lookup holds env by reference and must not outlive it; in the last check the temporary map
// lasts to the end of that full expression.
perf::EnvLookup LookUpIn(const Env& env) {
    return [&env](const char* name) -> const char* {
        const auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    };
}

// Adds kFolderSeparator after every part, the last one included, so each expected folder ends in a
// separator.
std::string Folder(std::initializer_list<const char*> parts) {
    std::string folder;
    for (const char* part : parts) folder += std::string(part) + perf::kFolderSeparator;
    return folder;
}

}  // namespace

TEST(PerfFoldersTest, CandidatesInTheirOrder) {
    struct Case {
        const char* label;
        const char* documents;
        Env env;
        std::vector<std::string> expected;
    };
    // The documents folder comes first, then OneDrive, USERPROFILE and PUBLIC, each with Documents
    // and the subfolder appended. An empty documents string adds no candidate, while a variable
    // set to an empty string still does.
    const Case cases[] = {
        {"nothing available", "", {}, {}},
        {"all four in order",
         "/home/u/Docs",
         {{"PUBLIC", "/pub"}, {"USERPROFILE", "/home/u"}, {"OneDrive", "/od"}},
         {Folder({"/home/u/Docs", "VyrFX"}), Folder({"/od", "Documents", "VyrFX"}),
          Folder({"/home/u", "Documents", "VyrFX"}), Folder({"/pub", "Documents", "VyrFX"})}},
        // Set but empty: a folder from the root, as the value says.
        {"empty variable still counts", "", {{"USERPROFILE", ""}}, {Folder({"", "Documents", "VyrFX"})}},
        {"duplicates are kept",
         "",
         {{"OneDrive", "/x"}, {"PUBLIC", "/x"}},
         {Folder({"/x", "Documents", "VyrFX"}), Folder({"/x", "Documents", "VyrFX"})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(perf::BuildCandidateFolders(c.documents, LookUpIn(c.env)), c.expected);
    }
}

#ifndef _WIN32
TEST(PerfFoldersTest, DocumentsFolderFromTheXdgUserDirs) {
    // A random suffix keeps separate runs from sharing one home folder.
    const fs::path home = fs::temp_directory_path() / ("perf_home_" + std::to_string(std::random_device()()));
    const std::string h = home.string();
    struct Case {
        const char* label;
        const char* userDirsText;  // nullptr: no file
        bool inXdgConfigHome;
        std::string expected;
    };
    // $HOME is expanded, comments and leading spaces are skipped, and a trailing slash is dropped.
    // A missing file or a relative path falls back to $HOME/Documents.
    const Case cases[] = {
        {"no user-dirs file", nullptr, false, h + "/Documents"},
        {"relative to $HOME", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n", false,
         h + "/Papiere"},
        {"absolute, trailing slash dropped", "# comment\n  XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", false, "/srv/docs"},
        {"XDG_CONFIG_HOME is read instead", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n", true, h + "/Elsewhere"},
        {"relative path is not allowed", "XDG_DOCUMENTS_DIR=\"Docs\"\n", false, h + "/Documents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The folder is cleared for each case so that a file left by the previous case cannot be
        // read.
        fs::remove_all(home);
        Env env = {{"HOME", h}};
        fs::path config = home / ".config";
        // With XDG_CONFIG_HOME set, the file sits in home/xdg, which only the variable can lead
        // the lookup to.
        if (c.inXdgConfigHome) {
            config = home / "xdg";
            env["XDG_CONFIG_HOME"] = config.string();
        }
        fs::create_directories(config);
        if (c.userDirsText != nullptr) std::ofstream(config / "user-dirs.dirs") << c.userDirsText;
        EXPECT_EQ(perf::FindDocumentsFolder(LookUpIn(env)), c.expected);
    }
    fs::remove_all(home);
    // With no HOME the result is an empty string.
    EXPECT_EQ(perf::FindDocumentsFolder(LookUpIn({})), "") << "no HOME";
}
#endif
