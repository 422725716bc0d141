// What a render leaves behind when it fails, is interrupted or killed, and
// when it meets inputs and outputs at the edge of what users hand over:
// exactly the files a user expects, never a half-written one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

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
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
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

// Ctrl-C while the render waits on a FIFO no other program opens: its input
// (nothing writes) or its progress file (nothing reads). The opening itself
// blocks, before any frame or thread exists.
TEST_F(RenderCliStopGLTest, InterruptWhileWaitingOnAFifoEndsTheRender) {
    const fs::path fifo = dir_ / "named.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        int signal;
        std::vector<std::string> args;
    } kCases[] = {
        {SIGINT, {fifo.string(), "-o", Out("out.mp4")}},
        {SIGTERM, {fifo.string(), "-o", Out("out.mp4")}},
        {SIGINT, {In("keyed.mov"), "-o", Out("out.mp4"), "--progress", fifo.string()}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + ": " + c.args[0] + " " + c.args.back());
        const fs::path errFile = kRoot / "fifo.err";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--plugin", FX_PASS_THROUGH_PLUGIN_PATH});
        const pid_t pid = SpawnRender(args, errFile);
        ASSERT_GT(pid, 0);
        int status = 0;
        // The kernel names where a process sleeps: a FIFO's open waits for its partner.
        const fs::path wchan = "/proc/" + std::to_string(pid) + "/wchan";
        const bool waiting = WaitFor([&] { return ReadFile(wchan) == "wait_for_partner"; }, 30.0);
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended without a partner: " << ReadFile(errFile);
        EXPECT_TRUE(waiting) << "never waited in the opening";
        kill(pid, c.signal);
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20.0)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "still running 20 s after the signal";
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_NE(ReadFile(errFile).find("interrupted"), std::string::npos) << ReadFile(errFile);
        EXPECT_EQ(Listing(dir_), std::vector<std::string>{"named.fifo"});
    }
}

// Ctrl-C while the output's file is being completed still ends the render
// with nothing left. The input comes through a FIFO that holds the pictures
// of the 20 frames asked for but not the sound that goes with the last one:
// completing the file waits for it, and the signal lands there.
TEST_F(RenderCliStopGLTest, InterruptWhileCompletingTheOutputLeavesNothing) {
    const fs::path fifo = dir_ / "named.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Where the input's data stops: at the first sound packet past the 20th picture.
    std::istringstream packets(
        Shell("ffprobe -v error -show_entries packet=stream_index,pts_time,pos -of csv=p=0 " + Quote(In("intra.mkv")))
            .out);
    int pictures = 0;
    double lastPictureSec = -1.0;
    long long cut = -1;
    for (std::string line; cut < 0 && std::getline(packets, line);) {
        int stream = -1;
        double sec = 0.0;
        long long pos = -1;
        if (std::sscanf(line.c_str(), "%d,%lf,%lld", &stream, &sec, &pos) != 3) continue;
        if (stream == 0 && ++pictures == 20) lastPictureSec = sec;
        if (stream == 1 && lastPictureSec >= 0.0 && sec > lastPictureSec) cut = pos;
    }
    ASSERT_GT(cut, 0) << "no sound after the 20th picture";

    const fs::path errFile = kRoot / "completing.err";
    const pid_t pid = SpawnRender(
        {fifo.string(), "-o", Out("out.mp4"), "--frames", "20", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH}, errFile);
    ASSERT_GT(pid, 0);
    const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string data = ReadFile(In("intra.mkv")).substr(0, static_cast<size_t>(cut));
    ASSERT_EQ(write(writer, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // Every frame is written and the main thread reads the input again: only
    // the sound's last stretch is left to read, for the output's completion.
    const fs::path wchan = "/proc/" + std::to_string(pid) + "/wchan";
    const bool completing = WaitFor(
        [&] {
            const std::vector<std::string> files = Listing(dir_);
            return ReadFile(wchan).find("pipe_read") != std::string::npos &&
                   std::any_of(files.begin(), files.end(), [](const std::string& f) { return f[0] == '.'; });
        },
        60.0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended without the rest of the input: " << ReadFile(errFile);
    EXPECT_TRUE(completing) << "never waited in the completion";
    kill(pid, SIGINT);
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20.0);
    close(writer);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running 20 s after the signal";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << ReadFile(errFile);
    EXPECT_NE(ReadFile(errFile).find("interrupted"), std::string::npos) << ReadFile(errFile);
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"named.fifo"});
}

// SIGKILL cannot be caught: the killed render's pictures stay under their
// hidden temporary names, never under the final ones, beside its lock, and
// the next render into the folder clears them away.
TEST_F(RenderCliStopGLTest, KilledRenderLeavesOnlyTemporaryFilesThatTheNextRenderRemoves) {
    LongRender render = StartLongRender("killed.err");
    ASSERT_FALSE(render.exited) << "ended before the kill: " << ReadFile(render.errFile);
    kill(render.pid, SIGKILL);
    waitpid(render.pid, &render.status, 0);
    const std::vector<std::string> left = Listing(dir_);
    ASSERT_FALSE(left.empty());
    const auto endsWith = [](const std::string& name, const std::string& end) {
        return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    for (const std::string& name : left) {
        EXPECT_TRUE(name[0] == '.' && (endsWith(name, ".partial") || endsWith(name, ".lock"))) << name;
    }

    const Result next = Render({"-o", Out("next.png"), "-s", "64x36", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "-q"});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"next.png"});
}

// A render in a container (another PID namespace) sees none of this
// namespace's processes, and its process ids may repeat ours: its sweep of
// the shared folder must leave a running render's files alone, and that
// render must still finish whole. The running render is held stopped (still
// holding its lock) while the other one runs.
TEST_F(RenderCliStopGLTest, RenderInAnotherPidNamespaceLeavesARunningRenderToFinish) {
    if (Shell("unshare --pid --fork true").code != 0) GTEST_SKIP() << "unshare --pid is not permitted here";
    const fs::path errFile = kRoot / "running.err";
    const pid_t pid = SpawnRender(
        {"-o", Out("frame_%04d.png"), "-s", "64x36", "-t", "20", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "-q"},
        errFile);
    ASSERT_GT(pid, 0);
    int status = 0;
    const auto exited = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    ASSERT_TRUE(WaitFor([&] { return Listing(dir_).size() >= 5; }, 60.0)) << ReadFile(errFile);
    kill(pid, SIGSTOP);
    ASSERT_FALSE(exited()) << "ended before the other render began: " << ReadFile(errFile);
    const std::vector<std::string> before = Listing(dir_);

    const Result other = Shell("unshare --pid --fork " + Quote(FX_RENDER_EXE) + " -o " + Quote(Out("other.png")) +
                               " -s 64x36 -q --plugin " + Quote(FX_PASS_THROUGH_PLUGIN_PATH));
    EXPECT_EQ(other.code, 0) << other.err;
    // A thread may still finish a picture as the stop lands: the files seen before must all stay.
    const std::vector<std::string> during = Listing(dir_);
    for (const std::string& name : before) {
        EXPECT_TRUE(std::binary_search(during.begin(), during.end(), name)) << name << " was removed";
    }
    EXPECT_TRUE(std::binary_search(during.begin(), during.end(), "other.png"));

    kill(pid, SIGCONT);
    if (!WaitFor(exited, 120.0)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running 120 s later";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(errFile);
    const std::vector<std::string> after = Listing(dir_);
    EXPECT_EQ(after.size(), 601u) << "600 frames and the other render's picture";
    EXPECT_TRUE(fs::exists(dir_ / "frame_0600.png"));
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
    // A running render holds its token's lock; a killed one's lock is free.
    const std::string killed = ".b.png.fedcba9876543210.partial";
    const std::string running = ".b.png.0123456789abcdef.partial";
    const std::string runningLock = ".vyri-render.0123456789abcdef.lock";
    fs::copy_file(FX_PASS_THROUGH_PLUGIN_PATH, kRoot / "PassThrough.so", fs::copy_options::overwrite_existing);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / killed) << "left by a killed render";
        std::ofstream(dir_ / ".vyri-render.fedcba9876543210.lock");
        std::ofstream(dir_ / running) << "a render still running";
        const int held = open((dir_ / runningLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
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
        expected.push_back(runningLock);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(dir_), expected);
        close(held);
    }
}

}  // namespace
