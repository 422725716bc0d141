#include "DecoderWarnings.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <mutex>

#include "Ffmpeg.h"

namespace render {
namespace {

// A renderer decodes one input at a time; a few slots leave room for tests
// that open several sources at once.
struct Watch {
    std::atomic<const void*> context{nullptr};
    std::atomic<uint64_t> count{0};
};
std::array<Watch, 8> gWatches;
std::mutex gClaim;  // claiming and freeing slots; counting needs no lock

extern "C" void CountingLogCallback(void* object, int level, const char* format, va_list arguments) {
    if (object != nullptr && level <= AV_LOG_WARNING) {
        for (Watch& watch : gWatches) {
            if (watch.context.load(std::memory_order_acquire) == object) {
                watch.count.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    av_log_default_callback(object, level, format, arguments);
}

}  // namespace

void DecoderWarnings::Install() { av_log_set_callback(CountingLogCallback); }

DecoderWarnings::DecoderWarnings(const void* codecContext) {
    std::lock_guard<std::mutex> lock(gClaim);
    for (size_t i = 0; i < gWatches.size(); ++i) {
        if (gWatches[i].context.load() == nullptr) {
            gWatches[i].count.store(0);
            gWatches[i].context.store(codecContext, std::memory_order_release);
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

DecoderWarnings::~DecoderWarnings() {
    if (slot_ < 0) return;
    std::lock_guard<std::mutex> lock(gClaim);
    gWatches[static_cast<size_t>(slot_)].context.store(nullptr, std::memory_order_release);
}

uint64_t DecoderWarnings::Count() const {
    return slot_ < 0 ? 0 : gWatches[static_cast<size_t>(slot_)].count.load(std::memory_order_relaxed);
}

}  // namespace render
