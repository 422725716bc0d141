// What a render leaves behind when it fails, is interrupted or killed, and
// when it meets inputs and outputs at the edge of what users hand over:
// exactly the files a user expects, never a half-written one.
#include <gtest/gtest.h>

#include "RenderCliSuite.h"

namespace {

using namespace fxtest;  // the command-line tests' own support

using RenderCliStopGLTest = RenderCliSuite;

// Frame 6 of the sequence cannot be decoded: five frames are already rendered
// and encoded when the failure comes, and none of them may be left behind,
// nor may the file being replaced be lost.
TEST_F(RenderCliStopGLTest, FailureMidRenderLeavesNoOutputAndKeepsTheOldFile) {
    const Result sequence = Render({In("broken_%02d.png"), "-o", Out("frame_%02d.png"), "-q"});
    EXPECT_EQ(sequence.code, 2) << sequence.err;
    EXPECT_NE(sequence.err.find("frame 6"), std::string::npos) << sequence.err;
    EXPECT_TRUE(Listing(dir_).empty());

    std::ofstream(dir_ / "clip.mp4") << "old";
    const Result video = Render({In("broken_%02d.png"), "-o", Out("clip.mp4"), "-y", "-q"});
    EXPECT_EQ(video.code, 2) << video.err;
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(ReadFile(dir_ / "clip.mp4"), "old");
}

// The plug-in fails on frame 6. Frames are in flight on several threads by
// then (decoded ahead, read back and encoded behind); none may be left behind.
TEST_F(RenderCliStopGLTest, PluginFailureMidRenderLeavesNoOutputAndKeepsTheOldFile) {
    std::ofstream(dir_ / "clip.mp4") << "old";
    for (const std::string& output : {Out("frame_%02d.png"), Out("clip.mp4")}) {
        SCOPED_TRACE(output);
        const Result r = Render({"-o", output, "-s", "64x36", "--frames", "12", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH,
                                 "--set", "Fail_At_Frame=6", "-y", "-q"});
        EXPECT_EQ(r.code, 4) << r.err;
        EXPECT_NE(r.err.find("frame 6"), std::string::npos) << r.err;
        EXPECT_EQ(Listing(dir_), std::vector<std::string>{"clip.mp4"});
        EXPECT_EQ(ReadFile(dir_ / "clip.mp4"), "old");
    }
}

// Ctrl-C or a kill in the middle of a long render: every thread stops, the
// pictures already written go, and the exit code tells the interruption.
TEST_F(RenderCliStopGLTest, InterruptMidRenderLeavesNothingBehind) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        LongRender render = StartLongRender("interrupted.err");
        ASSERT_FALSE(render.exited) << "ended before the signal: " << ReadFile(render.errFile);
        kill(render.pid, signal);
        if (!WaitFor([&] { return render.Reap(); }, 60.0)) {
            kill(render.pid, SIGKILL);
            waitpid(render.pid, &render.status, 0);
            FAIL() << "still running 60 s after the signal";
        }
        ASSERT_TRUE(WIFEXITED(render.status));
        EXPECT_EQ(WEXITSTATUS(render.status), 130);
        const std::string err = ReadFile(render.errFile);
        EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
        EXPECT_TRUE(Listing(dir_).empty());
    }
}

// Ctrl-C while the render waits for its input: a FIFO no program writes to
// blocks the opening itself, before any frame or thread exists.
TEST_F(RenderCliStopGLTest, InterruptWhileWaitingForAFifoWriterEndsTheRender) {
    const fs::path fifo = dir_ / "input.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const fs::path errFile = kRoot / "fifo.err";
        const pid_t pid =
            SpawnRender({fifo.string(), "-o", Out("out.mp4"), "--plugin", FX_PASS_THROUGH_PLUGIN_PATH}, errFile);
        ASSERT_GT(pid, 0);
        int status = 0;
        // The kernel names where a process sleeps: a FIFO's open waits for its partner.
        const fs::path wchan = "/proc/" + std::to_string(pid) + "/wchan";
        const bool waiting = WaitFor([&] { return ReadFile(wchan) == "wait_for_partner"; }, 30.0);
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended without a writer: " << ReadFile(errFile);
        EXPECT_TRUE(waiting) << "never waited in the opening";
        kill(pid, signal);
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20.0)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "still running 20 s after the signal";
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_NE(ReadFile(errFile).find("interrupted"), std::string::npos) << ReadFile(errFile);
        EXPECT_EQ(Listing(dir_), std::vector<std::string>{"input.mp4"});
    }
}

// SIGKILL cannot be caught: the killed render's pictures stay under their
// hidden temporary names, never under the final ones, and the next render
// into the folder clears them away.
TEST_F(RenderCliStopGLTest, KilledRenderLeavesOnlyTemporaryFilesThatTheNextRenderRemoves) {
    LongRender render = StartLongRender("killed.err");
    ASSERT_FALSE(render.exited) << "ended before the kill: " << ReadFile(render.errFile);
    kill(render.pid, SIGKILL);
    waitpid(render.pid, &render.status, 0);
    const std::vector<std::string> left = Listing(dir_);
    ASSERT_FALSE(left.empty());
    for (const std::string& name : left) {
        EXPECT_TRUE(name[0] == '.' && name.size() > 8 && name.substr(name.size() - 8) == ".partial") << name;
    }

    const Result next = Render({"-o", Out("next.png"), "-s", "64x36", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "-q"});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"next.png"});
}

// Inputs and outputs at the edge of what users hand over, rendered through
// the pass-through plug-in. Each starts with the temporary files of a killed
// render and of a running one in the output folder, and ends with the exit
// code and exactly the files a user expects: the killed render's leftover
// gone, the running render's file untouched.
TEST_F(RenderCliStopGLTest, EdgeInputsAndOutputsEndWithTheExpectedFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "@" starts an input name, "%" an output name
        const char* errorHas;
        std::vector<std::string> files;  // besides the running render's
    };
    const Case kCases[] = {
        {"truncated JPEG: rendered with a warning and counted",
         {"@truncated.jpg", "-o", "%a.png"},
         "1 of them damaged",
         {"a.png"}},
        {"number wider than most names: still one name per frame",
         {"-o", "%w_%020d.png", "--frames", "2"},
         "wrote 2 frames",
         {"w_00000000000000000001.png", "w_00000000000000000002.png"}},
        {"plug-in named bare, from the current folder",
         {"-o", "%b.png", "--plugin", "PassThrough.so"},
         "wrote 1 frame",
         {"b.png"}},
        {"truncated MP4: what decodes renders, with a warning, and is counted",
         {"@cut.mp4", "-o", "%c.mp4"},
         "of them damaged in the input",
         {"c.mp4"}},
        {"sequence frame of another size: scaled, with a warning",
         {"@sized_%02d.png", "-o", "%s_%d.png"},
         "frame 4 of input",
         {"s_1.png", "s_2.png", "s_3.png", "s_4.png", "s_5.png"}},
    };
    const std::string killed = ".b.png." + std::to_string(DeadProcessId()) + ".partial";
    const std::string running = ".b.png." + std::to_string(getpid()) + ".partial";
    fs::copy_file(FX_PASS_THROUGH_PLUGIN_PATH, kRoot / "PassThrough.so", fs::copy_options::overwrite_existing);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / killed) << "left by a killed render";
        std::ofstream(dir_ / running) << "a render still running";
        std::string command = "cd " + Quote(kRoot.string()) + " && " + Quote(FX_RENDER_EXE) + " -s 64x36";
        bool pluginNamed = false;
        for (const std::string& a : c.args) {
            pluginNamed = pluginNamed || a == "--plugin";
            command += " " + Quote(a[0] == '@' ? In(a.c_str() + 1) : a[0] == '%' ? Out(a.c_str() + 1) : a);
        }
        if (!pluginNamed) command += " --plugin " + Quote(FX_PASS_THROUGH_PLUGIN_PATH);
        const Result r = Shell(command);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find(c.errorHas), std::string::npos) << r.err;
        std::vector<std::string> expected = c.files;
        expected.push_back(running);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(dir_), expected);
    }
}

}  // namespace
