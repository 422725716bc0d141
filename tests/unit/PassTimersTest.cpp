#include "perf/PassTimers.h"

#include "FakeGpuQueries.h"
#include "perf/PassTimersTesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

// Each test starts the process-wide timers afresh, as a library load would, printing into a
// temporary file; afterwards they are off again.
class PassTimersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(out_, nullptr); }
    void TearDown() override {
        perf::PassTimers::Testing::Reinitialise(false, stderr, perf::GlQueries());
        if (out_ != nullptr) std::fclose(out_);
    }

    // One frame of the driver, in which group g takes (g + 1) × `unitMs` on the GPU.
    void Frame(double unitMs) {
        for (int g = 0; g < perf::kPassGroupCount; ++g) {
            perf::PassTimers::Mark(g);
            gpu_.elapsedNs = static_cast<std::uint64_t>((g + 1) * unitMs * 1e6);  // read when g ends
        }
        perf::PassTimers::Collect();
    }

    std::string Printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string text;
        for (int c; (c = std::fgetc(out_)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }

    std::FILE* out_ = std::tmpfile();
    FakeGpuQueries gpu_;
};

TEST_F(PassTimersTest, OffPrintsNothingAndMakesNoQuery) {
    perf::PassTimers::Testing::Reinitialise(false, out_, gpu_);
    EXPECT_FALSE(perf::PassTimers::Enabled());
    for (int i = 0; i < 60; ++i) Frame(1.0);
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(gpu_.generated, 0);
    EXPECT_EQ(gpu_.begun, 0);
}

TEST_F(PassTimersTest, PrintsTheAverageOfEachGroupEvery30Frames) {
    perf::PassTimers::Testing::Reinitialise(true, out_, gpu_);
    EXPECT_TRUE(perf::PassTimers::Enabled());
    for (int i = 0; i < 29; ++i) Frame(1.0);
    EXPECT_EQ(Printed(), "");
    Frame(1.0);
    // Sums start again after each line.
    for (int i = 0; i < 30; ++i) Frame(0.5);
    EXPECT_EQ(
        Printed(),
        "passes ms: stab 1.000 fields 2.000 hist 3.000 pre 4.000 state 5.000 main 6.000 blit 7.000 debris 8.000\n"
        "passes ms: stab 0.500 fields 1.000 hist 1.500 pre 2.000 state 2.500 main 3.000 blit 3.500 debris 4.000\n");
    EXPECT_EQ(gpu_.generated, perf::kPassGroupCount) << "queries are made once";
    EXPECT_EQ(gpu_.begun, gpu_.ended);
    EXPECT_EQ(gpu_.open, 0u) << "a query left running into the host's code";
}

TEST_F(PassTimersTest, InstancesShareTheCounterAndTheSums) {
    perf::PassTimers::Testing::Reinitialise(true, out_, gpu_);
    for (int i = 0; i < 15; ++i) {
        Frame(1.0);  // instance A
        Frame(3.0);  // instance B
    }
    // 30 collected frames: a line after 15 frames of each, averaging A's and B's groups.
    EXPECT_EQ(Printed(),
              "passes ms: stab 2.000 fields 4.000 hist 6.000 pre 8.000 state 10.000 main 12.000 blit 14.000 "
              "debris 16.000\n");
}

// Query objects belong to one context: each instance times its frames with its own, made on its
// first timed frame and deleted when it releases them; the line still counts every instance.
TEST_F(PassTimersTest, EachInstanceTimesWithItsOwnQueries) {
    perf::PassTimers::Testing::Reinitialise(true, out_, gpu_);
    perf::PassTimers::Queries a, b;
    for (int i = 0; i < 15; ++i) {
        perf::PassTimers::BeginFrame(a);
        Frame(1.0);
        perf::PassTimers::BeginFrame(b);
        Frame(3.0);
    }
    EXPECT_EQ(gpu_.generated, 2 * perf::kPassGroupCount);
    ASSERT_EQ(gpu_.begunNames.size(), 30u * perf::kPassGroupCount);
    for (int g = 0; g < perf::kPassGroupCount; ++g) {
        EXPECT_NE(gpu_.begunNames[g], gpu_.begunNames[perf::kPassGroupCount + g]) << "instances share query " << g;
        EXPECT_EQ(gpu_.begunNames[g], gpu_.begunNames[2 * perf::kPassGroupCount + g]) << "a set is made once";
    }
    EXPECT_EQ(Printed(),
              "passes ms: stab 2.000 fields 4.000 hist 6.000 pre 8.000 state 10.000 main 12.000 blit 14.000 "
              "debris 16.000\n");
    a.Release();
    b.Release();
    b.Release();
    EXPECT_EQ(gpu_.deleted, 2 * perf::kPassGroupCount) << "each set is deleted once";
}

TEST_F(PassTimersTest, GroupNamesAndOutOfRangeMarks) {
    const char* const expected[] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};
    for (int g = 0; g < perf::kPassGroupCount; ++g) EXPECT_STREQ(perf::PassGroupName(g), expected[g]);
    EXPECT_STREQ(perf::PassGroupName(perf::kPassGroupCount), "?");

    perf::PassTimers::Testing::Reinitialise(true, out_, gpu_);
    perf::PassTimers::Mark(-1);
    perf::PassTimers::Mark(perf::kPassGroupCount);
    EXPECT_EQ(gpu_.begun, 0);
}
