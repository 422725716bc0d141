#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace render {
namespace {

// Work shorter than this shows nothing; a terminal bar redraws at most this
// often, and a log gets a line at most every few seconds.
constexpr double kQuietStartSec = 0.5;
constexpr double kTerminalRedrawSec = 0.1;
constexpr double kLogLineSec = 2.0;
constexpr int kBarWidth = 28;

std::string ClockText(double seconds) {
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

}  // namespace

Progress::Progress(bool enabled, int64_t total, std::FILE* stream)
    : enabled_(enabled),
      total_(total),
      stream_(stream),
      terminal_(isatty(fileno(stream)) != 0),
      start_(Clock::now()),
      lastShown_(start_) {}

Progress::~Progress() {
    if (open_) std::fputc('\n', stream_);
}

std::string Progress::Line(int64_t done, int64_t total, double elapsedSec, int barWidth) {
    const double framesPerSec = elapsedSec > 0.0 ? done / elapsedSec : 0.0;
    char counts[96];
    std::string text;
    if (total > 0) {
        const double fraction = std::clamp(static_cast<double>(done) / total, 0.0, 1.0);
        if (barWidth > 0) {
            const int filled = static_cast<int>(fraction * barWidth);
            text = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] ";
        }
        std::snprintf(counts, sizeof counts, "%3d%% %lld/%lld frames  %.1f fps", static_cast<int>(fraction * 100),
                      static_cast<long long>(done), static_cast<long long>(total), framesPerSec);
        text += counts;
        if (done > 0 && done < total && framesPerSec > 0.0) {
            text += "  " + ClockText((total - done) / framesPerSec) + " left";
        }
    } else {
        std::snprintf(counts, sizeof counts, "%lld frames  %.1f fps", static_cast<long long>(done), framesPerSec);
        text = counts;
    }
    return text;
}

void Progress::Update(int64_t done) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double sinceShown = std::chrono::duration<double>(now - lastShown_).count();
    if (elapsed < kQuietStartSec) return;
    if (shown_ && sinceShown < (terminal_ ? kTerminalRedrawSec : kLogLineSec)) return;
    Show(done, false);
    lastShown_ = now;
}

void Progress::Finish(int64_t done) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_ || !shown_) return;
    Show(done, true);
}

void Progress::Warn(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return;
    // The open bar is wiped and comes back at the next update.
    if (open_) std::fputs("\r\033[K", stream_);
    open_ = false;
    std::fprintf(stream_, "%s\n", text.c_str());
    CheckGone();
}

void Progress::CheckGone() {
    if (std::fflush(stream_) == 0 && !std::ferror(stream_)) return;
    // The reader went away (EPIPE) or the disk is full: nothing more is shown,
    // and the render goes on.
    gone_ = true;
    enabled_ = false;
    std::clearerr(stream_);
}

void Progress::Show(int64_t done, bool final) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    // At the end the count is exact, whatever the container promised.
    const std::string line = Line(done, final ? done : total_, elapsed, terminal_ ? kBarWidth : 0);
    if (terminal_) {
        // \r and clear-to-end-of-line redraw in place; the last state stays on screen.
        std::fprintf(stream_, "\r%s\033[K%s", line.c_str(), final ? "\n" : "");
        open_ = !final;
    } else {
        std::fprintf(stream_, "%s\n", line.c_str());
    }
    CheckGone();
    shown_ = true;
}

}  // namespace render
