// Output files that appear only when complete: written under a temporary name
// beside the destination, moved into place on commit, never over a file that
// appeared meanwhile, and left-overs of renders that died removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PendingFile.h"
#include "RenderError.h"

namespace fs = std::filesystem;

namespace {

class PendingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("fx_pending_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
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
    std::ofstream(dest) << "old";
    EXPECT_THROW(file.Commit(false), render::RenderError);
    EXPECT_EQ(Read(dest), "old");
    file.Commit(true);
    EXPECT_EQ(Read(dest), "new");
}

TEST_F(PendingFileTest, DestinationChecks) {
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

// A render holds its token's lock while its files exist; whether its process
// id means anything here (another PID namespace, another machine) does not
// matter. Files of a token whose lock can be taken, or is gone, are a dead
// render's.
TEST_F(PendingFileTest, StaleTemporaryFilesAreThoseOfTokensNobodyHolds) {
    const std::string live = "0123456789abcdef", dead = "fedcba9876543210", lockless = "00000000ffffffff";
    const auto lockOf = [&](const std::string& token) { return ".vyri-render." + token + ".lock"; };
    const std::vector<std::string> gone = {".a.png." + dead + ".partial", ".b_0001.png." + dead + ".partial",
                                           lockOf(dead), ".a.png." + lockless + ".partial"};
    const std::vector<std::string> kept = {".a.png." + live + ".partial", lockOf(live),
                                           // Not ours: another program's, or a name that only looks alike.
                                           ".a.png.12345.partial", "a.png." + dead + ".partial",
                                           ".a.png." + dead + "0.partial", "a.png"};
    for (const std::string& name : gone) std::ofstream(dir_ / name);
    for (const std::string& name : kept) std::ofstream(dir_ / name);
    // The live render is another process holding its lock (a child; flock
    // locks of one process would not stop each other in the same way).
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open((dir_ / lockOf(live)).c_str(), O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        [[maybe_unused]] const ssize_t w = write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    render::RemoveStalePartialFiles((dir_ / "c.png").string());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    for (const std::string& name : gone) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;

    // Our own token is never swept, and our lock goes with us.
    {
        render::PartialLock lock((dir_ / "c.png").string());
        render::PendingFile file((dir_ / "c.png").string());
        file.WriteAll("x", 1);
        render::RemoveStalePartialFiles((dir_ / "c.png").string());
        EXPECT_TRUE(fs::exists(file.TempPath()));
        EXPECT_TRUE(fs::exists(lock.Path()));
        EXPECT_NE(file.TempPath().find(render::PartialToken()), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir_ / lockOf(render::PartialToken())));
}

}  // namespace
