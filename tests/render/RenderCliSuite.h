#pragma once
// Shared by the tests that run vyri-render end to end, as a separate process
// the way a user runs it. Inputs are tiny clips (64x36, 10 frames) that the
// ffmpeg program makes once per test process; outputs are read back with
// ffprobe and ffmpeg, not with our own decoder, so a fault on both sides
// cannot cancel out. Requests that fail do so before any shader is compiled,
// so only the successful renders cost time.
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

namespace fs = std::filesystem;

namespace fxtest {

constexpr int kW = 64, kH = 36, kFrames = 10;
constexpr size_t kFrameBytes = kW * kH * 4;

// CTest runs each test in a process of its own, two at a time: every process
// works in a folder of its own, removed at the end unless a test failed.
inline const fs::path kRoot = fs::path(FX_TEST_OUTPUT_DIR) / ("run-" + std::to_string(getpid()));
inline const fs::path kInputs = kRoot / "inputs";

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; returns its exit code and what it printed.
struct Result {
    int code = -1;
    std::string out, err;
};

inline Result Shell(const std::string& command) {
    const fs::path out = kRoot / "last.out", err = kRoot / "last.err";
    const int status = std::system((command + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null").c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

inline Result Render(const std::vector<std::string>& args) {
    std::string command = Quote(FX_RENDER_EXE);
    for (const std::string& a : args) command += " " + Quote(a);
    return Shell(command);
}

// Starts vyri-render without waiting for it; its standard error goes to `errFile`.
inline pid_t SpawnRender(const std::vector<std::string>& args, const fs::path& errFile) {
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
inline bool WaitFor(Done done, double limitSec) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSec);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::string Probe(const fs::path& file, const std::string& entries) {
    return Shell("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of default=nw=1 " + Quote(file))
        .out;
}

// Presentation times in seconds, in presentation order, from the first frame.
inline std::vector<double> FrameTimes(const fs::path& file) {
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
inline std::vector<uint8_t> DecodeRgba(const std::string& input) {
    const fs::path raw = kRoot / "decoded.rgba";
    fs::remove(raw);
    Shell("ffmpeg -v error -y -i " + Quote(input) + " -f rawvideo -pix_fmt rgba " + Quote(raw));
    const std::string bytes = ReadFile(raw);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The first audio stream decoded to mono 32-bit float samples at its own rate.
inline std::vector<float> DecodeSound(const fs::path& file) {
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
inline double PitchLeapSec(const std::vector<float>& samples, int rate) {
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
inline double StreamDuration(const fs::path& file, const char* stream) {
    const std::string text = Shell(std::string("ffprobe -v error -select_streams ") + stream +
                                   " -show_entries stream=duration -of csv=p=0 " + Quote(file))
                                 .out;
    return text.empty() ? -1.0 : std::stod(text);
}

struct AlphaDifference {
    int max = 0;
    double mean = 0.0;
};

inline AlphaDifference CompareAlpha(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    AlphaDifference d;
    for (size_t i = 3; i < a.size(); i += 4) {
        const int diff = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        d.max = std::max(d.max, diff);
        d.mean += diff;
    }
    d.mean /= static_cast<double>(a.size() / 4);
    return d;
}

inline std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool HasEncoder(const char* name) { return avcodec_find_encoder_by_name(name) != nullptr; }

// A PNG signature and header chunk for a width x height RGB picture, with no
// picture data after it.
inline void WritePngHeader(const fs::path& path, uint32_t width, uint32_t height) {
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

class RenderCliSuite : public ::testing::Test {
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

    static inline std::string inputError_;
    static inline bool keep_ = false;
    fs::path dir_;
};

// The id of a process that has ended: temporary files named after it are a
// dead render's leftovers.
inline pid_t DeadProcessId() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace fxtest
