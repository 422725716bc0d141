#pragma once
// Progress on standard error: frames done and total, frames per second and
// time left. On a terminal a bar redrawn in place; elsewhere (a log, a pipe)
// a plain line now and then, so captured output stays readable. Nothing is
// shown for work that ends within a moment.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace render {

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // `total` < 0 when unknown: then no bar and no time left are shown.
    Progress(bool enabled, int64_t total, std::FILE* stream = stderr);
    // Ends a bar left open by a failed run, so the error starts on a line of its own.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Update(int64_t done);
    // Prints the final state, if anything was shown before.
    void Finish(int64_t done);
    // A line of its own, quiet or not, never torn by the bar; any thread.
    // Once the stream fails (a closed pipe) nothing more is written.
    void Warn(const std::string& text);

    // The text of one report, without line control: pure, for tests.
    static std::string Line(int64_t done, int64_t total, double elapsedSec, int barWidth);

private:
    void Show(int64_t done, bool final);
    void CheckGone();

    std::mutex mutex_;  // Update and Finish on one thread, Warn on another
    bool enabled_;
    int64_t total_;
    std::FILE* stream_;
    bool terminal_;
    bool shown_ = false;
    bool open_ = false;  // a terminal bar without its final newline
    bool gone_ = false;  // the stream failed: nothing more is written
    Clock::time_point start_;
    Clock::time_point lastShown_;
};

}  // namespace render
