// The performance monitor on a real context: timestamp and elapsed-time queries through the
// loaded GL entry points, and the pass timers of the built plug-in as a host sees them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "gl/GlStateGuard.h"
#include "gl/RenderTarget.h"
#include "perf/GpuQueries.h"
#include "perf/PassTimers.h"
#include "perf/PassTimersTesting.h"
#include "perf/PerfLog.h"

namespace {

namespace fs = std::filesystem;

// Passes every call to the real queries and keeps the names made, so a test can ask GL about them.
class RecordingQueries final : public perf::GpuQueries {
public:
    std::vector<std::uint32_t> made;

    void Generate(int count, std::uint32_t* names) override {
        real_.Generate(count, names);
        made.insert(made.end(), names, names + count);
    }
    void Delete(int count, const std::uint32_t* names) override { real_.Delete(count, names); }
    void Timestamp(std::uint32_t name) override { real_.Timestamp(name); }
    void BeginElapsed(std::uint32_t name) override { real_.BeginElapsed(name); }
    void EndElapsed() override { real_.EndElapsed(); }
    bool ResultAvailable(std::uint32_t name) override { return real_.ResultAvailable(name); }
    std::uint64_t ResultNs(std::uint32_t name) override { return real_.ResultNs(name); }

private:
    perf::GpuQueries& real_ = perf::GlQueries();
};

GLint RunningElapsedQuery() {
    GLint name = 0;
    glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &name);
    return name;
}

std::string ReadAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

// Checks the shape of one "passes ms:" line and returns its eight values.
std::vector<double> PassValues(const std::string& line) {
    static const std::regex kLine(
        R"(passes ms: stab (\S+) fields (\S+) hist (\S+) pre (\S+) state (\S+) main (\S+) blit (\S+) debris (\S+))");
    std::smatch match;
    std::vector<double> values;
    if (!std::regex_match(line, match, kLine)) {
        ADD_FAILURE() << "not a pass-timer line: " << line;
        return values;
    }
    for (size_t i = 1; i < match.size(); ++i) values.push_back(std::stod(match[i]));
    return values;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Every test starts and ends without a GL error.
class PerfGLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

// The monitor driven directly, as inside a plug-in call, with a 16x16 target
// to give the GPU something to time between the stamps.
struct DirectCall {
    fxgl::GlStateGuard call;
    fxgl::RenderTarget target;
    DirectCall() { EXPECT_TRUE(target.Create(16, 16, GL_RGBA8)); }
};

TEST_F(PerfGLTest, LogReadsRealGpuStampsAndReleasesItsQueries) {
    DirectCall direct;
    const fs::path folder = fs::temp_directory_path() / ("perf_gl_" + std::to_string(std::random_device()()));
    fs::create_directories(folder);
    const std::vector<std::string> candidates = {folder.string() + "/"};
    std::FILE* marker = std::fopen((folder / "perf_on").string().c_str(), "wb");
    ASSERT_NE(marker, nullptr);
    std::fclose(marker);

    // A manual clock a quarter second per frame, so a line is due after 21 frames.
    double nowSec = 0.0;
    RecordingQueries queries;
    perf::PerfLog::Services services;
    services.nowSec = [&nowSec] { return nowSec; };
    services.getEnv = [](const char*) -> const char* { return nullptr; };
    services.candidateFolders = [&candidates]() -> const std::vector<std::string>& { return candidates; };
    services.gpu = &queries;
    perf::PerfLog log("Vyri Collage", services);

    for (int frame = 0; frame <= 20; ++frame, nowSec += 0.25) {
        log.Begin();
        fxgl::ClearTarget(direct.target);
        log.End(16, 16, 1.0f);
        glFinish();  // results are ready by the next frame's poll; the log itself never waits
    }
    std::string line;
    {
        // Closed before the folder is removed: Windows cannot delete a file that is open.
        std::ifstream in(folder / "perf.log");
        ASSERT_TRUE(std::getline(in, line));
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, std::regex(R"(gpu +(-?[0-9.]+) ms \(max +([0-9.]+)\))"))) << line;
    EXPECT_GE(std::stod(match[1]), 0.0) << "no GPU sample was read: " << line;

    ASSERT_EQ(queries.made.size(), 8u);
    for (std::uint32_t name : queries.made) EXPECT_TRUE(glIsQuery(name));
    log.ReleaseGl();
    for (std::uint32_t name : queries.made) EXPECT_FALSE(glIsQuery(name));
    fs::remove_all(folder);
}

TEST_F(PerfGLTest, PassTimersMakeQueriesOnlyWhenOnAndLeaveNoneRunning) {
    DirectCall direct;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    RecordingQueries queries;
    const auto frame = [&direct] {
        for (int g = 0; g < perf::kPassGroupCount; ++g) {
            perf::PassTimers::Mark(g);
            if (g == 5) fxgl::ClearTarget(direct.target);
        }
        perf::PassTimers::Collect();
    };

    perf::PassTimers::Testing::Reinitialise(false, out, queries);
    perf::PassTimers::Mark(0);
    EXPECT_EQ(RunningElapsedQuery(), 0);
    perf::PassTimers::Collect();
    EXPECT_TRUE(queries.made.empty());

    perf::PassTimers::Testing::Reinitialise(true, out, queries);
    for (int i = 0; i < 29; ++i) frame();
    perf::PassTimers::Mark(0);
    EXPECT_NE(RunningElapsedQuery(), 0);
    for (int g = 1; g < perf::kPassGroupCount; ++g) perf::PassTimers::Mark(g);
    perf::PassTimers::Collect();
    EXPECT_EQ(RunningElapsedQuery(), 0) << "a query left running into the host's code";

    const std::vector<std::string> lines = Lines(ReadAll(out));
    ASSERT_EQ(lines.size(), 1u);
    for (double ms : PassValues(lines[0])) EXPECT_GE(ms, 0.0);
    ASSERT_EQ(queries.made.size(), static_cast<size_t>(perf::kPassGroupCount));
    for (std::uint32_t name : queries.made) EXPECT_TRUE(glIsQuery(name));

    // The timers never delete their queries; this test made these, so it cleans them up.
    perf::PassTimers::Testing::Reinitialise(false, stderr, perf::GlQueries());
    glDeleteQueries(static_cast<GLsizei>(queries.made.size()), queries.made.data());
    std::fclose(out);
}

// The switch is read when the library is loaded, so it is set before the plug-in is.
TEST_F(PerfGLTest, PluginPassTimesSetBeforeLoadPrintsALineEvery30Frames) {
    fxtest::SetEnvSwitch("FX_PASS_TIMES");  // set but empty counts as on
    std::string error;
    auto library = headless::PluginLibrary::Load(FX_PLUGIN_PATH, error);
    fxtest::ClearEnvSwitch("FX_PASS_TIMES");
    ASSERT_TRUE(library) << error;
    auto instance = headless::Instance::Create(*library, 32, 18, error);
    ASSERT_TRUE(instance) << error;
    const auto picture = fxtest::SolidPicture(32, 18, 0.6f, 0.5f, 0.4f, 1);
    instance->SetInput(picture.data(), 32, 18);

    // Each frame is read back as the renderer does, which leaves framebuffer 0 (no pixels on a
    // surfaceless context) as the one the driver last took on when the next frame starts.
    ::testing::internal::CaptureStderr();
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) {
        ok &= instance->Process();
        instance->ReadPixels();
    }
    const double runMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(ok);
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<double> values = PassValues(lines[0]);
    ASSERT_EQ(values.size(), 8u);
    EXPECT_GT(values[5], 0.0) << "the main pass drew nothing measurable: " << lines[0];
    // Averages over the 30 frames: no group can have taken longer than the whole run.
    for (double ms : values) EXPECT_LE(ms * 30, runMs) << "a group timed more than the run took: " << lines[0];
    EXPECT_EQ(RunningElapsedQuery(), 0) << "a query left running into the host's code";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A host with two GL contexts, one instance in each, frames alternating: query objects are not
// shared between contexts, so each instance must time with queries of its own context.
TEST_F(PerfGLTest, PluginPassTimesWithTwoContextsRaiseNoGlError) {
    fxtest::SetEnvSwitch("FX_PASS_TIMES");
    std::string error;
    auto library = headless::PluginLibrary::Load(FX_PLUGIN_PATH, error);
    fxtest::ClearEnvSwitch("FX_PASS_TIMES");
    ASSERT_TRUE(library) << error;
    const auto picture = fxtest::SolidPicture(32, 18, 0.6f, 0.5f, 0.4f, 1);

    headless::GlContext& first = fxtest::Context();
    auto one = headless::Instance::Create(*library, 32, 18, error);
    ASSERT_TRUE(one) << error;
    one->SetInput(picture.data(), 32, 18);
    auto second = headless::GlContext::Create(error);  // now current
    ASSERT_TRUE(second) << error;
    auto two = headless::Instance::Create(*library, 32, 18, error);
    ASSERT_TRUE(two) << error;
    two->SetInput(picture.data(), 32, 18);

    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 16; ++i) {
        first.MakeCurrent();
        EXPECT_TRUE(one->Process()) << "frame " << i;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "first context, frame " << i;
        second->MakeCurrent();
        EXPECT_TRUE(two->Process()) << "frame " << i;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "second context, frame " << i;
    }
    const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(lines.size(), 1u) << "32 frames over both instances make one line";

    two.reset();  // de-instantiated in its own context
    first.MakeCurrent();
    one.reset();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    second.reset();
    EXPECT_EQ(RunningElapsedQuery(), 0);
}

}  // namespace
