#include "perf/PerfLog.h"

#include "FakeGpuQueries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kFrameSec = 1.0 / 60.0;
// At 60 fps with 1 ms of CPU per frame, the frame at t = 5.0 s ends at 5.001 s and writes the
// first line: 301 frames in the window.
constexpr int kFramesToFirstLine = 301;

fs::path MakeTempFolder(const char* prefix) {
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / (prefix + std::to_string(random()));
    fs::create_directories(folder);
    return folder;
}

std::vector<std::string> ReadLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

// The line without its local date and time, after checking their shape.
std::string AfterDateTime(const std::string& line) {
    static const std::regex kDateTime(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  )");
    EXPECT_TRUE(std::regex_search(line, kDateTime)) << line;
    return line.size() > 21 ? line.substr(21) : line;
}

double FpsOf(const std::string& line) {
    std::smatch match;
    const bool found = std::regex_search(line, match, std::regex(R"(([0-9.]+) fps)"));
    EXPECT_TRUE(found) << line;
    return found ? std::stod(match[1]) : -1.0;
}

void Touch(const fs::path& file) { std::ofstream(file).put('\n'); }

}  // namespace

// Three candidate folders in a temporary folder, a fake environment, a manual clock and fake
// GPU queries: each test runs a few hundred frames in no time, with real files.
class PerfLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTempFolder("perf_log_test_");
        for (const char* name : {"a", "b", "c"}) {
            fs::create_directories(root_ / name);
            folders_.push_back((root_ / name).string() + '/');
        }
    }
    void TearDown() override { fs::remove_all(root_); }

    perf::PerfLog MakeLog(const char* name = "Vyri Collage") {
        perf::PerfLog::Services services;
        services.nowSec = [this] {
            ++clockReads_;
            return nowSec_;
        };
        services.getEnv = [this](const char* variable) -> const char* {
            const auto found = env_.find(variable);
            return found == env_.end() ? nullptr : found->second.c_str();
        };
        services.candidateFolders = [this]() -> const std::vector<std::string>& {
            ++folderRequests_;
            return folders_;
        };
        services.gpu = &gpu_;
        return perf::PerfLog(name, services);
    }

    // Frames at 60 fps, each with the given CPU time (begin to end) and GPU time between stamps.
    void RunFrames(perf::PerfLog& log, int count, double cpuMs = 1.0, double gpuMs = 2.0) {
        for (int i = 0; i < count; ++i) {
            const double startSec = nextFrameSec_;
            nowSec_ = startSec;
            gpu_.gpuNowNs = static_cast<std::uint64_t>(startSec * 1e9);
            log.Begin();
            nowSec_ = startSec + cpuMs / 1000.0;
            gpu_.gpuNowNs += static_cast<std::uint64_t>(gpuMs * 1e6);
            log.End(640, 360, 0.5f);
            nextFrameSec_ = startSec + kFrameSec;
        }
    }

    void PlaceMarker(int folder) { Touch(folders_[folder] + "perf_on"); }
    std::vector<std::string> LinesIn(int folder) const { return ReadLines(folders_[folder] + "perf.log"); }

    fs::path root_;
    std::vector<std::string> folders_;
    std::map<std::string, std::string> env_;
    FakeGpuQueries gpu_;
    double nowSec_ = 0.0;
    double nextFrameSec_ = 0.0;
    int clockReads_ = 0;
    int folderRequests_ = 0;
};

TEST_F(PerfLogTest, LineHasTheFixedLayout) {
    // The identity record's name field holds 16 bytes with no room for a terminator.
    struct {
        char name[16];
        char after[8];
    } fullName;
    std::memcpy(fullName.name, "ABCDEFGHIJKLMNOP", 16);
    std::strcpy(fullName.after, "NOTNAME");

    struct Case {
        const char* label;
        const char* name;
        const char* printedName;
    };
    const Case cases[] = {
        {"shorter name padded to 16", "Vyri Collage", "Vyri Collage    "},
        {"16 characters printed whole", fullName.name, "ABCDEFGHIJKLMNOP"},
    };
    env_["FX_PERF"] = "1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(folders_[0] + "perf.log");
        perf::PerfLog log = MakeLog(c.name);
        // One slow frame in the middle, so averages and maxima differ.
        RunFrames(log, 150);
        RunFrames(log, 1, 9.0, 7.0);
        RunFrames(log, kFramesToFirstLine - 151);

        const std::vector<std::string> lines = LinesIn(0);
        ASSERT_EQ(lines.size(), 1u);
        // fps: 301 frames in 5.001 s. GPU: 300 samples read (the last frame's are still pending),
        // one of 7 ms. CPU: 301 samples, one of 9 ms.
        EXPECT_EQ(AfterDateTime(lines[0]), std::string(c.printedName) +
                                               "    640x360   scale  50%   60.2 fps  gpu   2.02 ms (max   7.00)"
                                               "  cpu  1.03 ms (max  9.00)\n");
    }
}

TEST_F(PerfLogTest, LogGoesToTheFirstCandidateWithAMarker) {
    struct Case {
        const char* label;
        const char* fxPerf;  // nullptr: unset
        std::vector<int> markers;
        int expectFolder;
    };
    const Case cases[] = {
        {"marker in the third beats none in the first two", nullptr, {2}, 2},
        {"FX_PERF does not override a marker", "1", {2}, 2},
        {"FX_PERF alone writes to the first", "1", {}, 0},
        {"FX_PERF set but empty counts as set", "", {}, 0},
        {"the first folder with a marker wins", nullptr, {1, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::string& folder : folders_) {
            fs::remove(folder + "perf.log");
            fs::remove(folder + "perf_on");
        }
        env_.clear();
        if (c.fxPerf != nullptr) env_["FX_PERF"] = c.fxPerf;
        for (int m : c.markers) PlaceMarker(m);

        perf::PerfLog log = MakeLog();
        RunFrames(log, kFramesToFirstLine);
        for (int f = 0; f < 3; ++f) EXPECT_EQ(LinesIn(f).size(), f == c.expectFolder ? 1u : 0u) << "folder " << f;
    }
}

TEST_F(PerfLogTest, WithoutCandidatesFxPerfWritesToTheCurrentDirectory) {
    folders_.clear();
    const fs::path previous = fs::current_path();
    const fs::path here = root_ / "cwd";
    fs::create_directories(here);
    fs::current_path(here);

    perf::PerfLog silent = MakeLog();
    RunFrames(silent, kFramesToFirstLine);
    EXPECT_FALSE(fs::exists(here / "perf.log")) << "nothing switched the log on";

    env_["FX_PERF"] = "1";
    perf::PerfLog log = MakeLog();
    RunFrames(log, kFramesToFirstLine);
    fs::current_path(previous);
    EXPECT_EQ(ReadLines(here / "perf.log").size(), 1u);
}

TEST_F(PerfLogTest, SwitchingOffStopsTheLogWithinOneEvaluationAndOnStartsAFreshWindow) {
    env_["FX_PERF"] = "1";
    PlaceMarker(0);
    perf::PerfLog log = MakeLog();
    RunFrames(log, kFramesToFirstLine);
    ASSERT_EQ(LinesIn(0).size(), 1u);

    // The switch is next looked at when t = 6 s, before the line due at 10 s.
    env_.clear();
    fs::remove(folders_[0] + "perf_on");
    RunFrames(log, 15 * 60);
    EXPECT_EQ(LinesIn(0).size(), 1u);

    // A window left over from before would report far fewer than 60 fps.
    PlaceMarker(2);
    RunFrames(log, 10 * 60);
    const std::vector<std::string> lines = LinesIn(2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(FpsOf(lines[0]), 60.0, 0.5);
}

TEST_F(PerfLogTest, MovingTheMarkerMovesTheLogAtTheNextEvaluation) {
    PlaceMarker(0);
    perf::PerfLog log = MakeLog();
    RunFrames(log, kFramesToFirstLine);
    fs::rename(folders_[0] + "perf_on", folders_[1] + "perf_on");
    RunFrames(log, 5 * 60);
    EXPECT_EQ(LinesIn(0).size(), 1u);
    EXPECT_EQ(LinesIn(1).size(), 1u);
}

TEST_F(PerfLogTest, GpuColumnsComeFromStampsThatArrived) {
    struct Case {
        const char* label;
        bool available;
        double gpuMs;
        const char* gpuColumns;
        int stampsMade;
    };
    const Case cases[] = {
        {"results read once available", true, 2.0, "gpu   2.00 ms (max   2.00)", 2 * kFramesToFirstLine},
        // All four slots wait: the ring stops stamping instead of stalling or overwriting.
        {"no result arrives", false, 2.0, "gpu  -1.00 ms (max   0.00)", 8},
        {"end not after start is discarded", true, 0.0, "gpu  -1.00 ms (max   0.00)", 2 * kFramesToFirstLine},
    };
    env_["FX_PERF"] = "1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(folders_[0] + "perf.log");
        gpu_ = FakeGpuQueries();
        gpu_.available = c.available;
        perf::PerfLog log = MakeLog();
        RunFrames(log, kFramesToFirstLine, 1.0, c.gpuMs);
        const std::vector<std::string> lines = LinesIn(0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.gpuColumns), std::string::npos) << lines[0];
        EXPECT_EQ(gpu_.timestamps, c.stampsMade);
    }
}

TEST_F(PerfLogTest, LateGpuResultsAreStillCounted) {
    env_["FX_PERF"] = "1";
    perf::PerfLog log = MakeLog();
    gpu_.available = false;
    RunFrames(log, 6, 1.0, 8.0);  // frames 0..3 fill the ring, 4 and 5 get no slot
    gpu_.available = true;
    RunFrames(log, kFramesToFirstLine - 6);
    const std::vector<std::string> lines = LinesIn(0);
    ASSERT_EQ(lines.size(), 1u);
    // 4 samples of 8 ms and frames 6..299 at 2 ms: 620 ms / 298.
    EXPECT_NE(lines[0].find("gpu   2.08 ms (max   8.00)"), std::string::npos) << lines[0];
}

TEST_F(PerfLogTest, FrameRateCountsTheFramesOfTheWindow) {
    env_["FX_PERF"] = "1";
    perf::PerfLog log = MakeLog();
    RunFrames(log, 60);
    nextFrameSec_ += 2.0;  // the host stalls
    RunFrames(log, 121);
    const std::vector<std::string> lines = LinesIn(0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(FpsOf(lines[0]), 181 / 5.001, 0.05);
}

TEST_F(PerfLogTest, OffCostsOneClockReadingPerFrameAndMakesNoQuery) {
    perf::PerfLog log = MakeLog();
    RunFrames(log, 400);  // 6.65 s: the switch is looked at when t = 0, 3 and 6 s
    EXPECT_EQ(clockReads_, 400);
    EXPECT_EQ(folderRequests_, 3);
    EXPECT_EQ(gpu_.generated, 0);
    EXPECT_EQ(gpu_.timestamps, 0);
    log.ReleaseGl();
    EXPECT_EQ(gpu_.deleted, 0);
}

TEST_F(PerfLogTest, ReleaseGlDeletesTheQueriesAndTheNextFrameMakesNewOnes) {
    env_["FX_PERF"] = "1";
    perf::PerfLog log = MakeLog();
    RunFrames(log, 10);
    EXPECT_EQ(gpu_.generated, 8);
    log.ReleaseGl();
    EXPECT_EQ(gpu_.deleted, 8);
    log.ReleaseGl();
    EXPECT_EQ(gpu_.deleted, 8) << "deleted twice";

    // Measuring goes on across the GL re-init: the same window, with new queries.
    RunFrames(log, kFramesToFirstLine - 10);
    EXPECT_EQ(gpu_.generated, 16);
    const std::vector<std::string> lines = LinesIn(0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(FpsOf(lines[0]), 60.2, 0.05);
    EXPECT_NE(lines[0].find("gpu   2.00 ms"), std::string::npos) << lines[0];
}
