#pragma once
// Ctrl-C, SIGTERM and SIGHUP (a closed terminal). The handler only raises a flag that every stage polls
// once per frame, so a render normally unwinds and its destructors remove the
// temporary output. It is installed without SA_RESTART, so a system call the
// signal lands in (opening a FIFO no program writes to) returns at once, and
// FFmpeg's own I/O loops give up through InterruptRequested. A thread stuck
// where neither reaches it (a read on another thread that never returns)
// cannot unwind: a watch thread then ends the process after a grace period,
// removing the temporary files itself.
#include <condition_variable>
#include <mutex>
#include <thread>

namespace render {

// True once SIGINT, SIGTERM or SIGHUP arrived.
bool Interrupted();
// FFmpeg's AVIOInterruptCB form of Interrupted.
int InterruptRequested(void* unused);

class InterruptWatch {
public:
    // Installs the handlers, ignores SIGPIPE, and starts the watch thread. One at a time.
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The output is being put in place: from here on an interrupt lets the
    // render end as it will, so no half-moved output is removed under it.
    void Finishing();

private:
    void Watch();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool finishing_ = false, done_ = false;
    std::thread thread_;
};

}  // namespace render
