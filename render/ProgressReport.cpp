#include "ProgressReport.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "Interrupt.h"
#include "RenderError.h"

namespace render {
namespace {

// Often enough for a progress bar in another program, rare enough to cost nothing.
constexpr double kBlockIntervalSec = 0.5;

bool IsStandardOutput(const std::string& path) { return path == "-" || path == "pipe:1"; }

// The same file, through links and other spellings of its path, or the same
// place by name when one of them does not exist yet.
bool SamePlace(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    std::error_code ecA, ecB;
    const fs::path pa = fs::weakly_canonical(a, ecA), pb = fs::weakly_canonical(b, ecB);
    return !ecA && !ecB && pa == pb;
}

}  // namespace

void CheckProgressPath(const std::string& progressPath, const std::string& input, const std::string& output) {
    if (progressPath.empty() || IsStandardOutput(progressPath)) return;
    const auto refuse = [&](const char* what) {
        throw RenderError(kExitUsage, "--progress " + Quoted(progressPath) + " is the " + what +
                                          "; name another file for the progress");
    };
    if (!input.empty() && SamePlace(progressPath, input)) refuse("input");
    if (!output.empty() && SamePlace(progressPath, output)) refuse("output");
}

ProgressReport::ProgressReport(const std::string& path) : path_(path), start_(Clock::now()), lastWritten_(start_) {
    if (IsStandardOutput(path)) {
        file_ = stdout;
    } else {
        file_ = std::fopen(path.c_str(), "w");
        if (file_ == nullptr && Interrupted()) {
            throw RenderError(kExitInterrupted, "interrupted; no output was written");
        }
        if (file_ == nullptr) {
            throw RenderError(kExitOutput,
                              "progress file " + Quoted(path) + " cannot be written: " + std::strerror(errno));
        }
        ownsFile_ = true;
    }
}

ProgressReport::~ProgressReport() {
    Finish();
    if (ownsFile_) std::fclose(file_);
}

std::string ProgressReport::Block(int64_t frames, double outSec, double elapsedSec, bool end) {
    const int64_t outUs = std::llround(std::max(0.0, outSec) * 1e6);
    const double framesPerSec = elapsedSec > 0.0 ? frames / elapsedSec : 0.0;
    const double speed = elapsedSec > 0.0 ? outSec / elapsedSec : 0.0;
    char text[320];
    std::snprintf(text, sizeof text,
                  "frame=%lld\nfps=%.2f\nout_time_us=%lld\nout_time_ms=%lld\nout_time=%02lld:%02lld:%02lld.%06lld\n"
                  "speed=%.3gx\nprogress=%s\n",
                  static_cast<long long>(frames), framesPerSec, static_cast<long long>(outUs),
                  // FFmpeg's out_time_ms holds microseconds too; readers expect it so.
                  static_cast<long long>(outUs), static_cast<long long>(outUs / 3600000000),
                  static_cast<long long>(outUs / 60000000 % 60), static_cast<long long>(outUs / 1000000 % 60),
                  static_cast<long long>(outUs % 1000000), speed, end ? "end" : "continue");
    return text;
}

void ProgressReport::Update(int64_t frames, double outSec) {
    if (finished_ || failed_) return;
    frames_ = frames;
    outSec_ = outSec;
    const Clock::time_point now = Clock::now();
    if (frames > 1 && std::chrono::duration<double>(now - lastWritten_).count() < kBlockIntervalSec) return;
    lastWritten_ = now;
    Write(false);
}

void ProgressReport::Finish() {
    if (finished_) return;
    finished_ = true;
    if (!failed_) Write(true);
}

std::string ProgressReport::TakeFailure() { return std::exchange(failure_, std::string()); }

void ProgressReport::Write(bool end) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    errno = 0;
    const bool put = std::fputs(Block(frames_, outSec_, elapsed, end).c_str(), file_) >= 0;
    // A reader polls the file: every block must reach it whole and at once.
    if (std::fflush(file_) == 0 && put) return;
    failed_ = true;
    const char* where = IsStandardOutput(path_) ? "standard output" : nullptr;
    failure_ = "vyri-render: warning: progress to " + (where ? std::string(where) : Quoted(path_)) +
               " stopped: " + std::strerror(errno != 0 ? errno : EIO) + "; the render goes on without it";
    // What the stream still holds would only fail again, at every later write and at closing.
    clearerr(file_);
}

}  // namespace render
