// Output files that appear only when complete: written under a temporary name
// beside the destination, moved into place on commit, never over a file that
// appeared meanwhile, and left-overs of renders that died removed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PendingFile.h"
#include "RenderError.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh folder of its own, named by process id and test name, so tests
// running in parallel never see each other's files.
class PendingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("fx_pending_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first means a folder left by an earlier crashed run cannot add entries to the
        // counts below.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts every entry, hidden temporary files included, so a leftover `.partial` file makes the
    // count wrong.
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

TEST_F(PendingFileTest, NothingAppearsUntilCommitAndAbandonedFilesVanish) {
    const fs::path dest = dir_ / "out.bin";
    {
        render::PendingFile file(dest.string());
        file.WriteAll("abc", 3);
        EXPECT_FALSE(fs::exists(dest));
        EXPECT_TRUE(fs::exists(file.TempPath()));
    }
    EXPECT_EQ(Entries(), 0u) << "an abandoned file leaves nothing behind";

    render::PendingFile file(dest.string());
    file.WriteAll("abc", 3);
    file.Commit(false);
    EXPECT_EQ(Read(dest), "abc");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(PendingFileTest, CommitNeverReplacesAFileThatAppearedMeanwhile) {
    const fs::path dest = dir_ / "out.bin";
    render::PendingFile file(dest.string());
    file.WriteAll("new", 3);
    // The destination appears after the PendingFile was made, so Commit(false) must refuse to
    // replace it.
    std::ofstream(dest) << "old";
    EXPECT_THROW(file.Commit(false), render::RenderError);
    EXPECT_EQ(Read(dest), "old");
    // The failed Commit left the temporary file in place, so a second Commit with overwrite can
    // still move it into place.
    file.Commit(true);
    EXPECT_EQ(Read(dest), "new");
}

TEST_F(PendingFileTest, DestinationChecks) {
    // Success maps to 0 and a RenderError to its code, so each case below is a single comparison.
    const auto code = [](const std::string& path, bool overwrite) {
        try {
            render::CheckDestination(path, overwrite);
            return 0;
        } catch (const render::RenderError& e) {
            return static_cast<int>(e.Code());
        }
    };
    std::ofstream(dir_ / "exists.mp4") << "x";
    EXPECT_EQ(code((dir_ / "new.mp4").string(), false), 0);
    EXPECT_EQ(code((dir_ / "exists.mp4").string(), false), render::kExitOutput);
    EXPECT_EQ(code((dir_ / "exists.mp4").string(), true), 0);
    EXPECT_EQ(code((dir_ / "missing" / "a.mp4").string(), false), render::kExitOutput);
    EXPECT_EQ(code((dir_ / "exists.mp4" / "a.mp4").string(), false), render::kExitOutput);
    EXPECT_EQ(code(dir_.string(), true), render::kExitOutput) << "a folder is never replaced";
}

TEST_F(PendingFileTest, StaleTemporaryFilesOfDeadRendersGo) {
    // Forks a child that exits at once and reaps it, which yields a process id that no live
    // process is likely to hold.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string deadFile = ".a.png." + std::to_string(dead) + ".partial";
    const std::string liveFile = ".a.png." + std::to_string(getpid()) + ".partial";
    // These must survive: this process's own file, a non-numeric id, a name without the leading
    // dot, and a finished picture.
    const std::vector<std::string> kept = {liveFile, ".a.png.x1.partial", "a.png." + std::to_string(dead) + ".partial",
                                           "a.png"};
    std::ofstream(dir_ / deadFile);
    for (const std::string& name : kept) std::ofstream(dir_ / name);
    // The destination is b.png, yet a.png's stale file must go, so the cleanup covers the whole
    // folder.
    render::RemoveStalePartialFiles((dir_ / "b.png").string());
    EXPECT_FALSE(fs::exists(dir_ / deadFile));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
}

}  // namespace
