#pragma once
// Progress for programs (--progress FILE): blocks of key=value lines, each
// closed by "progress=continue", the last one by "progress=end", the form
// FFmpeg's own -progress writes, so render managers and batch scripts that
// read FFmpeg read this too. The first frame is reported at once, the rest at
// most twice a second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace render {

// Throws RenderError(kExitUsage) when `progressPath` names the input or the
// output: writing progress there would destroy what is being rendered.
void CheckProgressPath(const std::string& progressPath, const std::string& input, const std::string& output);

class ProgressReport {
public:
    using Clock = std::chrono::steady_clock;

    // Opens `path` ("-" or "pipe:1": standard output), replacing an existing
    // file as FFmpeg does. Throws RenderError(kExitOutput) when it cannot, and
    // RenderError(kExitInterrupted) when an interrupt broke off the opening (a
    // FIFO nothing reads).
    explicit ProgressReport(const std::string& path);
    // A render that fails still closes its report with progress=end, so a
    // reader waiting for the end stops; the exit code tells how it ended.
    ~ProgressReport();
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // `frames` written so far, the last one at `outSec` of output time. One thread.
    void Update(int64_t frames, double outSec);
    // The final block; later calls and the destructor write nothing more.
    void Finish();
    // The first failure to write, once, as a warning for standard error; then
    // "". A reader that went away (EPIPE) or a full disk costs the progress,
    // never the render: after a failure nothing more is written.
    std::string TakeFailure();

    // One block, pure, for tests.
    static std::string Block(int64_t frames, double outSec, double elapsedSec, bool end);

private:
    void Write(bool end);

    std::string path_;
    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    bool failed_ = false;
    std::string failure_;  // not yet taken
    bool finished_ = false;
    int64_t frames_ = 0;
    double outSec_ = 0.0;
    Clock::time_point start_;
    Clock::time_point lastWritten_;
};

}  // namespace render
