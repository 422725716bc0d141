#include "ProgressReport.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "RenderError.h"

namespace render {
namespace {

// Often enough for a progress bar in another program, rare enough to cost nothing.
constexpr double kBlockIntervalSec = 0.5;

}  // namespace

ProgressReport::ProgressReport(const std::string& path) : start_(Clock::now()), lastWritten_(start_) {
    if (path == "-" || path == "pipe:1") {
        file_ = stdout;
    } else {
        file_ = std::fopen(path.c_str(), "w");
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
    if (finished_) return;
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
    Write(true);
}

void ProgressReport::Write(bool end) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fputs(Block(frames_, outSec_, elapsed, end).c_str(), file_);
    // A reader polls the file: every block must reach it whole and at once.
    std::fflush(file_);
}

}  // namespace render
