// vyri-render end to end, run as a separate process the way a user runs it.
// Inputs are tiny clips (64x36, 10 frames) that the ffmpeg program makes once
// per run; outputs are read back with ffprobe and ffmpeg, not with our own
// decoder, so a fault on both sides cannot cancel out. Requests that fail do
// so before any shader is compiled, so only the successful renders cost time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "pipeline/ParameterTable.h"
#include "plugin/CollageParameters.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 64, kH = 36, kFrames = 10;
constexpr size_t kFrameBytes = kW * kH * 4;

// CTest runs each test in a process of its own, two at a time: every process
// works in a folder of its own, removed at the end unless a test failed.
const fs::path kRoot = fs::path(FX_TEST_OUTPUT_DIR) / ("run-" + std::to_string(getpid()));
const fs::path kInputs = kRoot / "inputs";

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; returns its exit code and what it printed.
struct Result {
    int code = -1;
    std::string out, err;
};

Result Shell(const std::string& command) {
    const fs::path out = kRoot / "last.out", err = kRoot / "last.err";
    const int status = std::system((command + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null").c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

Result Render(const std::vector<std::string>& args) {
    std::string command = Quote(FX_RENDER_EXE);
    for (const std::string& a : args) command += " " + Quote(a);
    return Shell(command);
}

// Starts vyri-render without waiting for it; its standard error goes to `errFile`.
pid_t SpawnRender(const std::vector<std::string>& args, const fs::path& errFile) {
    std::vector<std::string> all = {FX_RENDER_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls `done` every 20 ms for up to `limitSec`; false when time ran out.
template <typename Done>
bool WaitFor(Done done, double limitSec) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSec);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Probe(const fs::path& file, const std::string& entries) {
    return Shell("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of default=nw=1 " + Quote(file))
        .out;
}

// Presentation times in seconds, in presentation order, from the first frame.
std::vector<double> FrameTimes(const fs::path& file) {
    std::istringstream in(
        Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " + Quote(file)).out);
    std::vector<double> times;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) times.push_back(std::stod(line));
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        const double first = times.front();
        for (double& t : times) t -= first;
    }
    return times;
}

// Every frame decoded to straight RGBA8, frames back to back.
std::vector<uint8_t> DecodeRgba(const std::string& input) {
    const fs::path raw = kRoot / "decoded.rgba";
    fs::remove(raw);
    Shell("ffmpeg -v error -y -i " + Quote(input) + " -f rawvideo -pix_fmt rgba " + Quote(raw));
    const std::string bytes = ReadFile(raw);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The first audio stream decoded to mono 32-bit float samples at its own rate.
std::vector<float> DecodeSound(const fs::path& file) {
    const fs::path raw = kRoot / "decoded.f32";
    fs::remove(raw);
    Shell("ffmpeg -v error -y -i " + Quote(file) + " -map 0:a:0 -ac 1 -f f32le " + Quote(raw));
    const std::string bytes = ReadFile(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Where a tone leaps from 440 Hz to 880 Hz: the first rising zero crossing
// that follows a period shorter than that of 660 Hz. -1 when it never does.
double PitchLeapSec(const std::vector<float>& samples, int rate) {
    int64_t last = -1;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (!(samples[i - 1] < 0.0f && samples[i] >= 0.0f)) continue;
        const int64_t at = static_cast<int64_t>(i);
        if (last >= 0 && at - last < rate / 660) return static_cast<double>(last) / rate;
        last = at;
    }
    return -1.0;
}

// A stream's duration in seconds as the container gives it; -1 when it has no such stream.
double StreamDuration(const fs::path& file, const char* stream) {
    const std::string text = Shell(std::string("ffprobe -v error -select_streams ") + stream +
                                   " -show_entries stream=duration -of csv=p=0 " + Quote(file))
                                 .out;
    return text.empty() ? -1.0 : std::stod(text);
}

struct AlphaDifference {
    int max = 0;
    double mean = 0.0;
};

AlphaDifference CompareAlpha(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    AlphaDifference d;
    for (size_t i = 3; i < a.size(); i += 4) {
        const int diff = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        d.max = std::max(d.max, diff);
        d.mean += diff;
    }
    d.mean /= static_cast<double>(a.size() / 4);
    return d;
}

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasEncoder(const char* name) { return avcodec_find_encoder_by_name(name) != nullptr; }

// A PNG signature and header chunk for a width x height RGB picture, with no
// picture data after it.
void WritePngHeader(const fs::path& path, uint32_t width, uint32_t height) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    const auto big = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
    };
    big(13);
    bytes += "IHDR";
    big(width);
    big(height);
    bytes += std::string("\x08\x02\x00\x00\x00", 5);
    big(0);  // the checksum: nothing reads that far
    std::ofstream(path, std::ios::binary) << bytes;
}

class RenderCli : public ::testing::Test {
protected:
    // The inputs, made once: an alpha-keyed clip, a variable-frame-rate video,
    // a numbered sequence (one copy with a broken frame), a PNG and a JPEG.
    static void SetUpTestSuite() {
        fs::remove_all(kRoot);
        fs::create_directories(kInputs);
        if (Shell("ffmpeg -version").code != 0 || Shell("ffprobe -version").code != 0) {
            inputError_ = "these tests need the ffmpeg and ffprobe programs (Debian package ffmpeg)";
            return;
        }
        const std::string ff = "ffmpeg -v error -y ";
        // Opaque on the left with a vertical ramp, transparent on the right: a keyed subject.
        const std::string keyed =
            "testsrc2=s=64x36:r=10:d=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,40),255*min(1,(Y+4)/"
            "24),0)'";
        const std::string commands[] = {
            ff + "-f lavfi -i " + Quote(keyed) + " -c:v qtrle " + Quote(kInputs / "keyed.mov"),
            // 20 fps with frames dropped unevenly: 0, .1, .15, .2, .3, ...
            ff + "-f lavfi -i testsrc2=s=64x36:r=20:d=0.9 -vf " + Quote("select='not(mod(n,2))+eq(n,3)'") +
                " -fps_mode passthrough -c:v libx264 -pix_fmt yuv420p " + Quote(kInputs / "uneven.mp4"),
            ff + "-i " + Quote(kInputs / "keyed.mov") + " -start_number 1 " + Quote(kInputs / "seq_%02d.png"),
            ff + "-i " + Quote(kInputs / "keyed.mov") + " -start_number 1 " + Quote(kInputs / "broken_%02d.png"),
            ff + "-i " + Quote(kInputs / "keyed.mov") + " -frames:v 1 " + Quote(kInputs / "still.png"),
            ff + "-f lavfi -i testsrc2=s=64x36 -frames:v 1 " + Quote(kInputs / "photo.jpg"),
            ff + "-i " + Quote(kInputs / "keyed.mov") + " -frames:v 5 -start_number 1 " +
                Quote(kInputs / "gap_%02d.png"),
            // 2 s at 20 fps with a tone that leaps from 440 Hz to 880 Hz at 1.2 s: AAC in
            // MP4, PCM in QuickTime.
            ff + "-f lavfi -i testsrc2=s=64x36:r=20:d=2 -f lavfi -i " +
                Quote("aevalsrc=sin(2*PI*if(lt(t\\,1.2)\\,440\\,880)*t):s=48000:d=2") +
                " -c:v libx264 -pix_fmt yuv420p -c:a aac " + Quote(kInputs / "tone.mp4"),
            ff + "-i " + Quote(kInputs / "tone.mp4") + " -c:v qtrle -c:a pcm_s16le " + Quote(kInputs / "tone.mov"),
        };
        for (const std::string& command : commands) {
            const Result r = Shell(command);
            if (r.code != 0) {
                inputError_ = "cannot make the test inputs: " + command + "\n" + r.err;
                return;
            }
        }
        // Faults a fuzzing run found: an empty file in a sequence, a number
        // wider than FFmpeg's sequence reader takes, a truncated MP4 whose
        // index is at the front, a sequence frame of another size, and
        // pictures too large for the decoders, the memory budget or GL.
        const std::string more[] = {
            ff + "-i " + Quote(kInputs / "keyed.mov") + " -frames:v 5 -start_number 1 " +
                Quote(kInputs / "empty_%02d.png"),
            ff + "-i " + Quote(kInputs / "keyed.mov") + " -frames:v 5 -start_number 1 " +
                Quote(kInputs / "sized_%02d.png"),
            ff + "-f lavfi -i testsrc2=s=32x18 -frames:v 1 " + Quote(kInputs / "sized_04.png"),
            ff + "-f lavfi -i testsrc2=s=64x36:r=25:d=4 -c:v libx264 -pix_fmt yuv420p -movflags +faststart " +
                Quote(kInputs / "whole.mp4"),
            ff + "-f lavfi -i color=s=20000x100 -frames:v 1 " + Quote(kInputs / "wide.png"),
        };
        for (const std::string& command : more) {
            const Result r = Shell(command);
            if (r.code != 0) {
                inputError_ = "cannot make the test inputs: " + command + "\n" + r.err;
                return;
            }
        }
        std::ofstream(kInputs / "empty_03.png", std::ios::trunc).flush();
        fs::copy_file(kInputs / "still.png", kInputs / "wide_00000000000000000001.png");
        const std::string whole = ReadFile(kInputs / "whole.mp4");
        std::ofstream(kInputs / "cut.mp4", std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
        // Only the header of a PNG: every size check must come before any decoding.
        WritePngHeader(kInputs / "huge.png", 16384, 16384);
        WritePngHeader(kInputs / "big.png", 16000, 16000);
        std::ofstream(kInputs / "broken_06.png") << "not a picture";
        std::ofstream(kInputs / "garbage.mp4") << "not a video either";
        const std::string still = ReadFile(kInputs / "still.png");
        std::ofstream(kInputs / "truncated.png", std::ios::binary) << still.substr(0, still.size() / 3);
        const std::string photo = ReadFile(kInputs / "photo.jpg");
        std::ofstream(kInputs / "truncated.jpg", std::ios::binary) << photo.substr(0, photo.size() * 2 / 3);
        fs::remove(kInputs / "gap_03.png");
    }

    static void TearDownTestSuite() {
        if (!keep_) fs::remove_all(kRoot);
    }

    void SetUp() override {
        ASSERT_TRUE(inputError_.empty()) << inputError_;
        dir_ = kRoot / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    void TearDown() override {
        if (HasFailure()) {
            keep_ = true;
            std::printf("outputs kept in %s\n", dir_.c_str());
        }
    }

    // A 600 s sequence render through the pass-through plug-in, started and
    // waited for until it is in full flow: several pictures written under
    // temporary names. `exited` tells a render that ended before that.
    struct LongRender {
        pid_t pid = -1;
        fs::path errFile;
        int status = 0;
        bool exited = false;
        bool Reap() { return exited || (exited = waitpid(pid, &status, WNOHANG) == pid); }
    };
    LongRender StartLongRender(const char* errName) const {
        LongRender render;
        render.errFile = kRoot / errName;
        render.pid = SpawnRender(
            {"-o", Out("frame_%04d.png"), "-s", "64x36", "-t", "600", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "-q"},
            render.errFile);
        EXPECT_GT(render.pid, 0);
        if (render.pid <= 0) return render;
        EXPECT_TRUE(WaitFor([&] { return render.Reap() || Listing(dir_).size() >= 4; }, 60.0));
        return render;
    }

    std::string In(const char* name) const { return (kInputs / name).string(); }
    std::string Out(const char* name) const { return (dir_ / name).string(); }

    static std::string inputError_;
    static bool keep_;
    fs::path dir_;
};

std::string RenderCli::inputError_;
bool RenderCli::keep_ = false;

TEST_F(RenderCli, ListParamsPrintsTheWholeTable) {
    const Result r = Render({"--list-params"});
    ASSERT_EQ(r.code, 0) << r.err;
    int rows = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 5 && std::isdigit(static_cast<unsigned char>(line[4]))) ++rows;
    }
    EXPECT_EQ(rows, static_cast<int>(collage::kParameterCount)) << r.out;
    // The last row is the framework table's last parameter.
    const std::string last =
        std::to_string(collage::kParameterCount - 1) + "  " + std::rbegin(params::kFramework)->name;
    for (const std::string& part :
         {std::string("Vyri Collage"), std::string("0  Hue"), last, std::string("option"),
          std::string("4 \"Leaf Paper\""), std::string("0 \"Alpha (VyrAlpha)\""), std::string("2 \"75%\""),
          std::string("0 .. 0.99"), std::string("0 \"Full Frame\"")}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
    // Which parameters keyframes blend and which they step.
    const auto row = [&](const char* name) {
        const size_t at = r.out.find(name);
        return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
    };
    EXPECT_NE(row("  Hue ").find("standard  linear"), std::string::npos) << row("  Hue ");
    EXPECT_NE(row("  Scope ").find("option    steps"), std::string::npos) << row("  Scope ");
}

TEST_F(RenderCli, VersionIsTheProjectVersion) {
    const Result r = Render({"--version"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "vyri-render " FX_PROJECT_VERSION) << r.out;
}

struct BadRequest {
    const char* name;
    std::vector<std::string> args;  // "@" starts an input name, "%" an output name
    int code;
    const char* errorHas;
};

TEST_F(RenderCli, BadRequestsFailWithOneMessageAndTouchNothing) {
    const BadRequest kCases[] = {
        {"missing input", {"@nothing.mp4", "-o", "%a.mp4"}, 2, "does not exist"},
        {"not a video", {"@garbage.mp4", "-o", "%a.mp4"}, 2, "garbage.mp4"},
        {"truncated picture", {"@truncated.png", "-o", "%a.png"}, 2, "truncated.png"},
        {"unknown parameter", {"-o", "%a.mp4", "--set", "Colour=1"}, 1, "Hue, Paper, Tear"},
        {"out of range", {"-o", "%a.mp4", "--set", "Inertia=2.5"}, 1, "0 to 2"},
        {"unknown label", {"-o", "%a.mp4", "--set", "Scope=Everyone"}, 1, "1 \"Person\""},
        {"option number past the labels", {"-o", "%a.mp4", "--set", "Render_Scale=4"}, 1, "3 \"50%\""},
        {"folder missing", {"-o", "%missing/a.mp4"}, 3, "does not exist"},
        {"folder is a file", {"-o", "%keep.mp4/a.mp4"}, 3, "not a folder"},
        {"output exists", {"-o", "%keep.mp4"}, 3, "--overwrite"},
        {"unknown extension", {"-o", "%a.avi"}, 1, ".mp4"},
        {"no output named", {"--frames", "2"}, 1, "--output"},
        {"malformed option value", {"-o", "%a.mp4", "--fps", "0"}, 1, "--fps"},
        // Bounds keep every frame count and timestamp far from overflow.
        {"duration past any clip", {"-o", "%a.mp4", "-t", "1e300"}, 1, "--duration"},
        {"duration past any clip, with a frame limit",
         {"-o", "%a.mp4", "-t", "1e18", "--frames", "5"},
         1,
         "--duration"},
        {"start past any clip", {"-o", "%a.mp4", "--start", "1e300"}, 1, "--start"},
        {"frame rate past any camera", {"-o", "%a.mp4", "--fps", "1e30"}, 1, "--fps"},
        {"frame count past any clip", {"-o", "%a.mp4", "--frames", "1e300"}, 1, "--frames"},
        {"fractional frame count", {"-o", "%a.mp4", "--frames", "2.5"}, 1, "--frames"},
        {"infinite tempo", {"-o", "%a.mp4", "--bpm", "inf"}, 1, "--bpm"},
        {"gap in a numbered sequence", {"@gap_%02d.png", "-o", "%a.mp4"}, 2, "\"gap_03.png\" is missing"},
        {"two numbers in an output name", {"-o", "%a_%d_%d.png"}, 1, "one number"},
        {"number wider than a name allows", {"-o", "%a_%099d.png"}, 1, "one number"},
        {"number in an output folder's name", {"-o", "%a_%d/b.png"}, 1, "one number"},
        {"odd size for H.264", {"-o", "%a.mp4", "-s", "63x36"}, 1, "even"},
        {"plug-in not loadable", {"-o", "%a.mp4", "--plugin", "%keep.mp4"}, 4, "keep.mp4"},
        {"HAP slices for H.264", {"-o", "%a.mp4", "--hap-chunks", "4"}, 1, "--hap-chunks"},
        {"more HAP slices than the format has",
         {"-o", "%a.mov", "--codec", "hap", "--hap-chunks", "65"},
         1,
         "--hap-chunks"},
        {"negative pre-roll", {"-o", "%a.mp4", "--preroll", "-1"}, 1, "--preroll"},
        {"progress file in a missing folder", {"-o", "%a.mp4", "--progress", "%missing/p.txt"}, 3, "progress file"},
        // Faults of a fuzzing run.
        {"empty file in a sequence",
         {"@empty_%02d.png", "-o", "%a.mp4", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH},
         2,
         "frame 3: \"empty_03.png\" is empty"},
        {"number wider than FFmpeg's sequence reader takes", {"@wide_%020d.png", "-o", "%a.mp4"}, 2, "at most 19"},
        {"frame rate times duration past any clip",
         {"-o", "%a.mp4", "--fps", "1000", "-t", "1000000"},
         1,
         "more than 100000000 frames"},
        {"picture larger than FFmpeg decodes", {"@huge.png", "-o", "%a.png"}, 2, "16384x16384, larger than FFmpeg"},
        {"picture past the memory budget", {"@big.png", "-o", "%a.png"}, 2, "of memory, more than"},
        {"picture past the memory budget names the way out", {"@big.png", "-o", "%a.png"}, 2, "-s 1920x-1"},
        {"picture wider than GL allows",
         {"@wide.png", "-o", "%a.png", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH},
         2,
         "pixels a side; render it smaller with -s, e.g. -s 1920x-1"},
        {"plug-in crashes",
         {"-o", "%a.mp4", "-s", "64x36", "--frames", "8", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "--set",
          "Fail_At_Frame=6", "--set", "Fault=Crash"},
         4,
         "the plug-in crashed (SIGSEGV) in PROCESS_OPENGL at frame 6"},
        {"plug-in crashes writing a sequence",
         {"-o", "%a_%02d.png", "-s", "64x36", "--frames", "12", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "--set",
          "Fail_At_Frame=9", "--set", "Fault=Crash"},
         4,
         "crashed (SIGSEGV) in PROCESS_OPENGL at frame 9"},
        {"plug-in raises a GL error",
         {"-o", "%a.mp4", "-s", "64x36", "--frames", "8", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH, "--set",
          "Fail_At_Frame=6", "--set", "Fault=GL Error"},
         4,
         "GL_INVALID_ENUM (0x0500) in PROCESS_OPENGL at frame 6"},
        {"no such GPU", {"-o", "%a.mp4", "--gpu", "99"}, 1, "--gpu 99: there is no such GPU"},
        // Keyframes are checked before any frame.
        {"key times going back",
         {"-o", "%a.mp4", "--key", "Hue=1:0,0.5:1"},
         1,
         "--key \"Hue=1:0,0.5:1\": the key times"},
        {"key value out of range", {"-o", "%a.mp4", "--key", "Inertia=0:0,1:3"}, 1, "0 to 2"},
        {"key with an unknown label", {"-o", "%a.mp4", "--key", "Scope=0:Everyone"}, 1, "1 \"Person\""},
        {"key without a time", {"-o", "%a.mp4", "--key", "Hue=0.5"}, 1, "TIME:VALUE"},
        {"key at a negative time", {"-o", "%a.mp4", "--key", "Hue=-1:0"}, 1, "from 0"},
        {"key and --set on one parameter",
         {"-o", "%a.mp4", "--set", "Hue=0.5", "--key", "Hue=0:0,1:1"},
         1,
         "also given a fixed value with --set"},
        {"key of an unknown parameter", {"-o", "%a.mp4", "--key", "Colour=0:1"}, 1, "--key \"Colour=0:1\": unknown"},
    };
    std::ofstream(dir_ / "keep.mp4") << "old";
    for (const BadRequest& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args) {
            args.push_back(a[0] == '@' ? In(a.c_str() + 1) : a[0] == '%' ? Out(a.c_str() + 1) : a);
        }
        const Result r = Render(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.errorHas), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one message:\n" << r.err;
        EXPECT_EQ(Listing(dir_), std::vector<std::string>{"keep.mp4"});
        EXPECT_EQ(ReadFile(dir_ / "keep.mp4"), "old");
    }
}

// Frame 6 of the sequence cannot be decoded: five frames are already rendered
// and encoded when the failure comes, and none of them may be left behind,
// nor may the file being replaced be lost.
TEST_F(RenderCli, FailureMidRenderLeavesNoOutputAndKeepsTheOldFile) {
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
TEST_F(RenderCli, PluginFailureMidRenderLeavesNoOutputAndKeepsTheOldFile) {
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
TEST_F(RenderCli, InterruptMidRenderLeavesNothingBehind) {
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
TEST_F(RenderCli, InterruptWhileWaitingForAFifoWriterEndsTheRender) {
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
TEST_F(RenderCli, KilledRenderLeavesOnlyTemporaryFilesThatTheNextRenderRemoves) {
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

TEST_F(RenderCli, AlphaFormatsKeepTheAlphaOfTheLosslessReference) {
    const Result reference = Render({In("keyed.mov"), "-o", Out("ref_%02d.png"), "-q"});
    ASSERT_EQ(reference.code, 0) << reference.err;
    EXPECT_EQ(Listing(dir_).size(), static_cast<size_t>(kFrames));
    EXPECT_TRUE(fs::exists(dir_ / "ref_01.png")) << "numbered from 1";
    const std::vector<uint8_t> expected = DecodeRgba(Out("ref_%02d.png"));
    ASSERT_EQ(expected.size(), kFrameBytes * kFrames);
    int clear = 0, solid = 0;
    for (size_t i = 3; i < expected.size(); i += 4) {
        clear += expected[i] < 16;
        solid += expected[i] > 240;
    }
    ASSERT_GT(clear, 100) << "the keyed input must leave transparent pixels, or this test proves nothing";
    ASSERT_GT(solid, 100);

    struct AlphaCodec {
        const char* codec;
        const char* encoder;
        const char* probeHas;
        int maxError;
        double meanError;
    };
    const AlphaCodec kCodecs[] = {
        {"qtrle", "qtrle", "pix_fmt=argb", 0, 0.0},  // lossless
        // ProRes 4444 stores alpha losslessly at 16 bits; 8 -> 16 -> 8 bits can round by one.
        {"prores4444", "prores_ks", "profile=4444", 1, 0.5},
        // HAP Alpha is DXT5: each 4x4 block's alpha snaps to 8 levels between
        // its extremes, so a block with a hard edge and a ramp loses a little
        // (measured: at most 14, 0.34 on average).
        {"hap-alpha", "hap", "codec_tag_string=Hap5", 32, 1.5},
    };
    for (const AlphaCodec& c : kCodecs) {
        SCOPED_TRACE(c.codec);
        if (!HasEncoder(c.encoder)) {
            std::printf("skipping %s: this FFmpeg has no %s encoder\n", c.codec, c.encoder);
            continue;
        }
        const std::string out = Out((std::string(c.codec) + ".mov").c_str());
        const Result r = Render({In("keyed.mov"), "-o", out, "--codec", c.codec, "-q"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(Probe(out, "stream=pix_fmt,profile,codec_tag_string").find(c.probeHas), std::string::npos);
        const std::vector<double> times = FrameTimes(out);
        ASSERT_EQ(times.size(), static_cast<size_t>(kFrames));
        EXPECT_NEAR(times.back(), 0.9, 1e-3);
        const std::vector<uint8_t> actual = DecodeRgba(out);
        ASSERT_EQ(actual.size(), expected.size());
        if (c.maxError == 0) {
            EXPECT_EQ(actual, expected) << "lossless: colour too";
        }
        const AlphaDifference d = CompareAlpha(expected, actual);
        EXPECT_LE(d.max, c.maxError);
        EXPECT_LE(d.mean, c.meanError);
    }
}

TEST_F(RenderCli, VideoKeepsFrameCountAndUnevenTimestampsAndCuts) {
    const std::vector<double> input = FrameTimes(In("uneven.mp4"));
    ASSERT_EQ(input.size(), static_cast<size_t>(kFrames));
    ASSERT_NEAR(input[2] - input[1], 0.05, 1e-3) << "the input must be uneven, or this test proves nothing";

    const Result mp4 = Render({In("uneven.mp4"), "-o", Out("clip.mp4"), "--bpm", "128"});
    ASSERT_EQ(mp4.code, 0) << mp4.err;
    EXPECT_NE(mp4.err.find("wrote 10 frames of 64x36"), std::string::npos) << mp4.err;
    const std::string stream = Probe(Out("clip.mp4"), "stream=codec_name,pix_fmt,width,height,color_space");
    for (const char* part : {"codec_name=h264", "pix_fmt=yuv420p", "width=64", "height=36", "color_space=bt709"}) {
        EXPECT_NE(stream.find(part), std::string::npos) << part << "\n" << stream;
    }
    const std::vector<double> mp4Times = FrameTimes(Out("clip.mp4"));
    ASSERT_EQ(mp4Times.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) EXPECT_NEAR(mp4Times[i], input[i], 1e-3) << "frame " << i;

    // A cut: --start and -t pick the frames in [0.15 s, 0.65 s), and the
    // output starts at 0 with the input's spacing. HAP when this FFmpeg has it.
    const bool hap = HasEncoder("hap");
    const Result cut = Render({In("uneven.mp4"), "-o", Out("cut.mov"), "--codec", hap ? "hap" : "h264", "--start",
                               "0.15", "-t", "0.5", "-q"});
    ASSERT_EQ(cut.code, 0) << cut.err;
    if (hap) {
        EXPECT_NE(Probe(Out("cut.mov"), "stream=codec_tag_string").find("Hap1"), std::string::npos);
    }
    std::vector<double> expected;
    for (double t : input) {
        if (t > 0.15 - 1e-3 && t < 0.65 - 1e-3) expected.push_back(t - 0.15);
    }
    ASSERT_EQ(expected.size(), 6u);
    const std::vector<double> cutTimes = FrameTimes(Out("cut.mov"));
    ASSERT_EQ(cutTimes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(cutTimes[i], expected[i], 1e-3) << "frame " << i;
}

// A sequence in, a sequence out: once with defaults, once with one parameter
// by label and one by number. The values must reach the plug-in and change
// the picture.
TEST_F(RenderCli, ParametersByLabelAndNumberChangeThePicture) {
    const Result plain = Render({In("seq_%02d.png"), "-o", Out("plain_%02d.png"), "--frames", "3", "-q"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    const Result set = Render({In("seq_%02d.png"), "-o", Out("set_%02d.png"), "--frames", "3", "-q", "--set",
                               "Render_Scale=50%", "--set", "Hue=0.5"});
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(Listing(dir_).size(), 6u);
    const std::vector<uint8_t> a = DecodeRgba(Out("plain_%02d.png"));
    const std::vector<uint8_t> b = DecodeRgba(Out("set_%02d.png"));
    ASSERT_EQ(a.size(), 3 * kFrameBytes);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_NE(a, b);
}

TEST_F(RenderCli, StillPicturesInAndOut) {
    const Result png = Render({In("still.png"), "-o", Out("collage.png"), "-q"});
    ASSERT_EQ(png.code, 0) << png.err;
    const std::string stream = Probe(Out("collage.png"), "stream=pix_fmt,width,height");
    for (const char* part : {"pix_fmt=rgba", "width=64", "height=36"}) {
        EXPECT_NE(stream.find(part), std::string::npos) << part << "\n" << stream;
    }

    const Result jpeg = Render({In("photo.jpg"), "-o", Out("photo.mp4"), "-q"});
    ASSERT_EQ(jpeg.code, 0) << jpeg.err;
    EXPECT_EQ(FrameTimes(Out("photo.mp4")).size(), 1u);
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"collage.png", "photo.mp4"}));
}

pid_t DeadProcessId() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Inputs and outputs at the edge of what users hand over, rendered through
// the pass-through plug-in. Each starts with the temporary files of a killed
// render and of a running one in the output folder, and ends with the exit
// code and exactly the files a user expects: the killed render's leftover
// gone, the running render's file untouched.
TEST_F(RenderCli, EdgeInputsAndOutputsEndWithTheExpectedFiles) {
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

// The device list, the default choice, --gpu N of the default device
// rendering the same pictures, and the summary naming the GL renderer.
TEST_F(RenderCli, GpuListChoiceAndRendererInTheSummary) {
    const Result list = Render({"--list-gpus"});
    ASSERT_EQ(list.code, 0) << list.err;
    std::istringstream lines(list.out);
    std::string header, defaultRow;
    std::getline(lines, header);
    EXPECT_NE(header.find("GL renderer"), std::string::npos) << list.out;
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        ++rows;
        EXPECT_TRUE(line.find("software") != std::string::npos || line.find("hardware") != std::string::npos) << line;
        if (line.find("the default") != std::string::npos) defaultRow = line;
    }
    ASSERT_GE(rows, 1) << list.out;
    ASSERT_FALSE(defaultRow.empty()) << list.out;
    const int defaultIndex = std::stoi(defaultRow);
    // "    0  software  llvmpipe (LLVM 15.0.6, 256 bits)  [EGL device, the default]"
    const size_t rendererAt = defaultRow.find_first_not_of(' ', defaultRow.find("ware") + 4);
    const std::string renderer = defaultRow.substr(rendererAt, defaultRow.rfind("  [") - rendererAt);

    const std::vector<std::string> look = {"-s",    "64x36",        "--frames", "2",
                                           "--set", "Background=1", "--set",    "Inertia=0"};
    std::vector<std::string> chosen = {"-o", Out("chosen_%d.png"), "--gpu", std::to_string(defaultIndex)};
    std::vector<std::string> automatic = {"-o", Out("auto_%d.png"), "-v"};
    chosen.insert(chosen.end(), look.begin(), look.end());
    automatic.insert(automatic.end(), look.begin(), look.end());
    const Result a = Render(automatic);
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_NE(a.err.find("GL renderer: " + renderer), std::string::npos) << "-v names it:\n" << a.err;
    EXPECT_NE(a.err.find("wrote 2 frames of 64x36 to " + Out("auto_%d.png") + " in"), std::string::npos) << a.err;
    EXPECT_NE(a.err.find(" on " + renderer), std::string::npos) << "the summary names it:\n" << a.err;
    const Result c = Render(chosen);
    ASSERT_EQ(c.code, 0) << c.err;
    for (const char* frame : {"_1.png", "_2.png"}) {
        const std::string expected = ReadFile(Out("auto") + frame);
        ASSERT_FALSE(expected.empty()) << frame;
        EXPECT_TRUE(ReadFile(Out("chosen") + frame) == expected) << frame;
    }
}

// Keyframes: a ramp of a standard parameter gives each frame what a constant
// render of that value gives, and an option parameter switches on the frame
// its key falls on. Inertia 0 leaves the look without state carried from
// frame to frame, so a one-frame render is a fair reference.
TEST_F(RenderCli, KeyframedRampsAndStepsLandOnTheirFrames) {
    const std::vector<std::string> look = {"--set", "Inertia=0", "--set", "Background=1", "-q"};
    const auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {In("keyed.mov"), "-o", Out(out.c_str())};
        args.insert(args.end(), look.begin(), look.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Render(args);
        EXPECT_EQ(r.code, 0) << r.err;
    };
    const auto frame = [&](const std::string& pattern, int number) {
        char name[64];
        std::snprintf(name, sizeof name, pattern.c_str(), number);
        return ReadFile(dir_ / name);
    };
    // Hue from 0 at 0 s to 0.9 at 0.9 s: frame n (from 1) at (n - 1) / 10 s has Hue (n - 1) / 10.
    render("ramp_%02d.png", {"--key", "Hue=0:0,0.9:0.9"});
    for (const int n : {4, 8}) {
        SCOPED_TRACE("ramp frame " + std::to_string(n));
        const std::string at = "0." + std::to_string(n - 1);
        render("const" + std::to_string(n) + ".png", {"--start", at, "--set", "Hue=" + at});
        const std::string expected = ReadFile(dir_ / ("const" + std::to_string(n) + ".png"));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(frame("ramp_%02d.png", n) == expected);
        EXPECT_FALSE(frame("ramp_%02d.png", n + 1) == expected) << "the ramp moves on";
    }
    // Render_Scale steps from Full to 50% at 0.5 s: frames 1 to 5 as a
    // constant Full render, 6 to 10 as a constant 50% one.
    render("step_%02d.png", {"--key", "Render_Scale=0:Full,0.5:50%"});
    render("full_%02d.png", {"--set", "Render_Scale=Full"});
    render("half_%02d.png", {"--set", "Render_Scale=50%"});
    for (int n = 1; n <= kFrames; ++n) {
        SCOPED_TRACE("step frame " + std::to_string(n));
        const std::string expected = frame(n <= 5 ? "full_%02d.png" : "half_%02d.png", n);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(frame("step_%02d.png", n) == expected);
    }
    EXPECT_FALSE(frame("full_%02d.png", 6) == frame("half_%02d.png", 6)) << "the step must change the picture";
}

TEST_F(RenderCli, SampleClipWhenNoInputIsGiven) {
    // 64x-1 keeps the sample's 16:9: 64x36.
    const Result r = Render({"-o", Out("sample_%d.png"), "-s", "64x-1", "--frames", "3", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"sample_1.png", "sample_2.png", "sample_3.png"}));
    const std::vector<uint8_t> frames = DecodeRgba(Out("sample_%d.png"));
    ASSERT_EQ(frames.size(), 3 * kFrameBytes);
    size_t transparent = 0;
    for (size_t i = 3; i < frames.size(); i += 4) transparent += frames[i] == 0;
    EXPECT_GT(transparent, frames.size() / 8) << "the figure walks over transparency";
}

// The renderer runs the plug-in on the host clock: the 3D rim, which animates
// on the main program's time, and the debris come out the same on every run,
// file for file.
TEST_F(RenderCli, TwoRendersOfTheSampleAreIdentical) {
    const std::vector<std::string> look = {
        "-s",          "128x72", "--start",  "1",     "--frames",           "4", "-q", "--set", "Scope=Person", "--set",
        "Studio_3D=1", "--set",  "Debris=1", "--set", "Material=Leaf Paper"};
    for (const char* run : {"a", "b"}) {
        std::vector<std::string> args = {"-o", Out(run) + "_%d.png"};
        args.insert(args.end(), look.begin(), look.end());
        const Result r = Render(args);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    for (int frame = 1; frame <= 4; ++frame) {
        const std::string name = "_" + std::to_string(frame) + ".png";
        const std::string a = ReadFile(Out("a") + name), b = ReadFile(Out("b") + name);
        ASSERT_FALSE(a.empty()) << "frame " << frame;
        EXPECT_TRUE(a == b) << "frame " << frame << " differs between two runs";
    }
}

// The input's sound comes along, cut to the frames rendered and in step with
// them: a tone that leaps in pitch at 1.2 s must leap at 0.7 s in a render
// from 0.5 s, within a few milliseconds (a 880 Hz period), and the sound must
// last as long as the video. AAC stays AAC; PCM stays PCM in QuickTime and
// becomes AAC in MP4.
TEST_F(RenderCli, SoundIsKeptCutToTheRenderedSpanAndInStep) {
    struct Case {
        const char* name;
        const char* input;
        const char* output;
        std::vector<std::string> args;
        const char* audioCodec;
        double leapSec, durationSec;
    };
    const Case kCases[] = {
        {"AAC, cut", "tone.mp4", "aac.mp4", {"--start", "0.5", "-t", "1"}, "aac", 0.7, 1.0},
        {"PCM, cut", "tone.mov", "pcm.mov", {"--codec", "qtrle", "--start", "0.5", "-t", "1"}, "pcm_s16le", 0.7, 1.0},
        {"AAC into QuickTime, cut",
         "tone.mp4",
         "aac.mov",
         {"--codec", "qtrle", "--start", "0.5", "-t", "1"},
         "aac",
         0.7,
         1.0},
        {"PCM into MP4, whole", "tone.mov", "whole.mp4", {}, "aac", 1.2, 2.0},
        {"ended by a frame count", "tone.mp4", "frames.mp4", {"--start", "1", "--frames", "6"}, "aac", 0.2, 0.3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {In(c.input), "-o", Out(c.output), "--plugin", FX_PASS_THROUGH_PLUGIN_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("with the input's sound (") + c.audioCodec + ")"), std::string::npos) << r.err;
        const std::string audio = Shell(
                                      "ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate "
                                      "-of default=nw=1 " +
                                      Quote(Out(c.output)))
                                      .out;
        EXPECT_EQ(audio, std::string("codec_name=") + c.audioCodec + "\nsample_rate=48000\n");
        EXPECT_NEAR(StreamDuration(Out(c.output), "v"), c.durationSec, 1e-3);
        EXPECT_NEAR(StreamDuration(Out(c.output), "a"), c.durationSec, 1e-3);
        const std::vector<float> sound = DecodeSound(Out(c.output));
        // A decoder may keep the padding of AAC's last frame: up to 1024 samples more.
        EXPECT_GE(sound.size(), static_cast<size_t>(c.durationSec * 48000));
        EXPECT_LE(sound.size(), static_cast<size_t>(c.durationSec * 48000) + 1024);
        EXPECT_NEAR(PitchLeapSec(sound, 48000), c.leapSec, 0.003);
    }

    for (const char* leaveOut : {"--no-audio", "-an"}) {
        SCOPED_TRACE(leaveOut);
        const Result r = Render({In("tone.mp4"), "-o", Out("silent.mp4"), "-y", "--frames", "2", leaveOut, "--plugin",
                                 FX_PASS_THROUGH_PLUGIN_PATH});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("sound"), std::string::npos) << r.err;
        EXPECT_EQ(StreamDuration(Out("silent.mp4"), "a"), -1.0) << "no audio stream";
    }
}

// Progress for programs, on standard output and in a file: FFmpeg's blocks,
// frame counts rising, the last block ending the report.
TEST_F(RenderCli, ProgressForProgramsRisesAndEnds) {
    for (const std::string& target : {std::string("-"), Out("progress.txt")}) {
        SCOPED_TRACE(target);
        const Result r = Render({In("tone.mp4"), "-o", Out("p.mp4"), "-y", "-q", "--progress", target, "--plugin",
                                 FX_PASS_THROUGH_PLUGIN_PATH});
        ASSERT_EQ(r.code, 0) << r.err;
        std::istringstream in(target == "-" ? r.out : ReadFile(target));
        std::vector<std::map<std::string, std::string>> blocks(1);
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            blocks.back()[line.substr(0, eq)] = line.substr(eq + 1);
            if (line.rfind("progress=", 0) == 0) blocks.emplace_back();
        }
        ASSERT_TRUE(blocks.back().empty()) << "the report ends with a whole block";
        blocks.pop_back();
        ASSERT_GE(blocks.size(), 2u) << "the first frame is reported at once";
        long long lastFrame = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            SCOPED_TRACE("block " + std::to_string(i));
            for (const char* key : {"frame", "fps", "out_time_us", "out_time", "speed", "progress"}) {
                EXPECT_EQ(blocks[i].count(key), 1u) << key;
            }
            // The final block may repeat the count of a periodic one written at the last frame.
            const long long frame = std::stoll(blocks[i]["frame"]);
            EXPECT_GE(frame, lastFrame);
            lastFrame = frame;
            EXPECT_EQ(blocks[i]["progress"], i + 1 == blocks.size() ? "end" : "continue");
        }
        EXPECT_EQ(blocks.front()["frame"], "1");
        EXPECT_EQ(blocks.back()["frame"], "40");
        EXPECT_EQ(blocks.back()["out_time_us"], "2000000");
        EXPECT_EQ(blocks.back()["out_time"], "00:00:02.000000");
    }
}

// A segment rendered with a pre-roll that reaches back to the clip's start
// carries the state of a whole render (inertia, debris): its frames are the
// whole render's, byte for byte. Without the pre-roll they are not, or this
// test would prove nothing.
TEST_F(RenderCli, PrerolledSegmentEqualsTheWholeRender) {
    const std::vector<std::string> look = {"-s",    "64x36",     "-q",    "--set",   "Scope=Person",
                                           "--set", "Inertia=2", "--set", "Debris=1"};
    const auto render = [&](const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"-o", Out(name.c_str())});
        args.insert(args.end(), look.begin(), look.end());
        const Result r = Render(args);
        EXPECT_EQ(r.code, 0) << r.err;
    };
    render("whole_%02d.png", {"--frames", "10"});
    render("segment_%02d.png", {"--start", "0.2", "--preroll", "0.2", "--frames", "4"});
    render("cold_%02d.png", {"--start", "0.2", "--frames", "4"});
    int coldDiffers = 0;
    for (int i = 1; i <= 4; ++i) {
        char whole[32], segment[32], cold[32];
        // The sample runs at 30 fps: 0.2 s is frame 7 of the whole render.
        std::snprintf(whole, sizeof whole, "whole_%02d.png", i + 6);
        std::snprintf(segment, sizeof segment, "segment_%02d.png", i);
        std::snprintf(cold, sizeof cold, "cold_%02d.png", i);
        const std::string expected = ReadFile(Out(whole));
        ASSERT_FALSE(expected.empty()) << whole;
        EXPECT_TRUE(ReadFile(Out(segment)) == expected) << segment << " differs from " << whole;
        coldDiffers += ReadFile(Out(cold)) != expected;
    }
    EXPECT_GT(coldDiffers, 0) << "a cold start must differ, or this test proves nothing";
    EXPECT_FALSE(fs::exists(Out("segment_05.png")));
}

// HAP Q is tagged as such; slices split the same compressed pictures, so a
// sliced file decodes to exactly the pictures of an unsliced one.
TEST_F(RenderCli, HapQAndHapSlices) {
    if (!HasEncoder("hap")) GTEST_SKIP() << "this FFmpeg has no hap encoder";
    const std::string whole = Out("hapq.mov"), sliced = Out("hapq_sliced.mov");
    for (const std::string& out : {whole, sliced}) {
        std::vector<std::string> args = {In("keyed.mov"), "-o", out,        "--codec",
                                         "hap-q",         "-q", "--plugin", FX_PASS_THROUGH_PLUGIN_PATH};
        if (out == sliced) args.insert(args.end(), {"--hap-chunks", "4"});
        const Result r = Render(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(Probe(out, "stream=codec_tag_string").find("HapY"), std::string::npos);
    }
    const std::vector<uint8_t> pictures = DecodeRgba(whole);
    EXPECT_EQ(pictures.size(), kFrameBytes * kFrames);
    EXPECT_EQ(DecodeRgba(sliced), pictures);
    EXPECT_NE(ReadFile(sliced), ReadFile(whole)) << "the slices must show in the file";
}

}  // namespace
