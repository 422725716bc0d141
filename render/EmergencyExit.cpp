/*
 * Ends the process from any thread without letting the others run on. Every other thread is sent a
 * signal whose handler parks it forever. The caller waits up to about a second for them to park,
 * removes its own partial files, writes the message to stderr and exits with _exit.
 * InstallEmergencyExit must run first, or the signal takes its default action.
 */
#include "EmergencyExit.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "PendingFile.h"

namespace render {
namespace {

// Sent to each other thread; its handler never returns.
constexpr int kParkSignal = SIGUSR2;
// Atomic because handlers on several threads increment it at once.
std::atomic<int> gParked{0};
// A thread stuck in the kernel cannot park: the exit goes on without it.
constexpr long kParkWaitMs = 1000;

extern "C" void OnPark(int) {
    gParked.fetch_add(1);
    for (;;) pause();
}

// Signals every thread of the process but the calling one; how many.
int SignalOtherThreads() {
    const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return 0;
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    const pid_t process = getpid();
    int signalled = 0;
    alignas(8) char entries[4096];
    for (;;) {
        // A result of zero ends the directory and a negative one is an error; both stop the scan.
        const long read = syscall(SYS_getdents64, tasks, entries, sizeof entries);
        if (read <= 0) break;
        for (long at = 0; at < read;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            pid_t tid = 0;
            // Entries such as "." fail the digit check and are skipped.
            bool digits = entry->d_name[0] != '\0';
            for (const char* c = entry->d_name; *c != '\0'; ++c) {
                if (*c < '0' || *c > '9') digits = false;
                tid = tid * 10 + (*c - '0');
            }
            if (!digits || tid == self) continue;
            // A thread that exited since the read fails here and is not counted.
            if (syscall(SYS_tgkill, process, tid, kParkSignal) == 0) ++signalled;
        }
    }
    close(tasks);
    return signalled;
}

void WaitForParked(int count) {
    const timespec pause = {0, 1000000};
    // Polls once a millisecond, so the wait is capped near kParkWaitMs milliseconds.
    for (long waited = 0; waited < kParkWaitMs && gParked.load() < count; ++waited) nanosleep(&pause, nullptr);
}

}  // namespace

void InstallEmergencyExit() {
    struct sigaction action = {};
    action.sa_handler = OnPark;
    sigemptyset(&action.sa_mask);
    sigaction(kParkSignal, &action, nullptr);
}

void EmergencyExit(const char* message, int code) {
    WaitForParked(SignalOtherThreads());
    RemoveOwnPartialFilesNow();
    size_t length = std::strlen(message);
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, message, length);
        if (written <= 0) break;
        message += written;
        length -= static_cast<size_t>(written);
    }
    // _exit skips atexit handlers and static destructors.
    _exit(code);
}

}  // namespace render
