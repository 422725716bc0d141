#include "Interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "EmergencyExit.h"
#include "RenderError.h"

namespace render {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t gInterrupted = 0;
// The handler wakes the watch thread through this pipe: write() is one of
// the few calls a signal handler may make.
int gWakePipe[2] = {-1, -1};

// Long enough for a frame in flight to finish on a slow software renderer,
// short enough that Ctrl-C still feels like it works.
constexpr auto kGracePeriod = std::chrono::seconds(3);

extern "C" void OnInterrupt(int) {
    const int saved = errno;
    gInterrupted = 1;
    if (gWakePipe[1] >= 0) {
        const char byte = 'i';
        [[maybe_unused]] const ssize_t written = write(gWakePipe[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

bool Interrupted() { return gInterrupted != 0; }

int InterruptRequested(void*) { return gInterrupted != 0 ? 1 : 0; }

InterruptWatch::InterruptWatch() {
    if (pipe2(gWakePipe, O_CLOEXEC) != 0) gWakePipe[0] = gWakePipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking open or read returns with EINTR
    // A closed terminal (SIGHUP) asks the render to stop like SIGTERM does.
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
    // A reader that goes away (a closed log or progress pipe) must not cost
    // the render: writes to it fail with EPIPE instead, and are given up.
    signal(SIGPIPE, SIG_IGN);
    if (gWakePipe[0] < 0) return;
    // The watch thread never takes the signals itself: they go to the
    // threads whose system calls they are meant to break.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (const int signal : kStopSignals) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    thread_ = std::thread([this] { Watch(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

InterruptWatch::~InterruptWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    if (gWakePipe[1] >= 0) {
        const char byte = 'q';
        [[maybe_unused]] const ssize_t written = write(gWakePipe[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    // A process may render more than once (the benchmark): each watch has a pipe of its own.
    for (int& end : gWakePipe) {
        const int fd = end;
        end = -1;
        if (fd >= 0) close(fd);
    }
}

void InterruptWatch::Finishing() {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
}

void InterruptWatch::Watch() {
    char byte = 0;
    for (;;) {
        const ssize_t got = read(gWakePipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte != 'i') return;
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, kGracePeriod, [&] { return done_; }) || finishing_) return;
        // Still here: some thread cannot see the request. The lock stays
        // held, so the render cannot start putting its output in place.
        EmergencyExit("vyri-render: interrupted; no output was written\n", kExitInterrupted);
    }
}

}  // namespace render
