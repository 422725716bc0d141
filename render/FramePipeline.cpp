/*
 * Runs each pipeline stage on its own thread and collects failures. An exception from a stage is
 * caught and handed to Fail, which keeps it and cancels every watched channel, so blocked stages
 * wake and stop. Join waits for all threads, then rethrows the kept failure.
 */
#include "FramePipeline.h"

namespace render {

// The free queue's capacity equals depth, so these pushes never wait; each frame is moved in,
// leaving `frame` empty.
FrameChannel::FrameChannel(size_t depth, const std::function<Frame()>& make) : full(depth), free(depth) {
    for (size_t i = 0; i < depth; ++i) {
        Frame frame = make();
        free.Push(frame);
    }
}

void FrameChannel::Cancel() {
    full.Cancel();
    free.Cancel();
}

FramePipeline::~FramePipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cancel under the lock, then join outside it: a stage that is failing calls Fail, which
        // takes mutex_, so joining while holding it could deadlock.
        for (FrameChannel* channel : channels_) channel->Cancel();
    }
    JoinAll();
}

void FramePipeline::Start(std::function<void()> stage) {
    threads_.emplace_back([this, stage = std::move(stage)] {
        try {
            stage();
        } catch (...) {
            Fail(std::current_exception());
        }
    });
}

void FramePipeline::Fail(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first failure is kept; later ones are dropped.
    if (!failure_) failure_ = failure;
    for (FrameChannel* channel : channels_) channel->Cancel();
}

bool FramePipeline::Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_ != nullptr;
}

void FramePipeline::Join() {
    JoinAll();
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The failure is copied under the lock and rethrown only after it is released.
        failure = failure_;
    }
    if (failure) std::rethrow_exception(failure);
}

void FramePipeline::JoinAll() {
    for (std::thread& thread : threads_) {
        // Join and then the destructor both reach here, so threads already joined are skipped.
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

}  // namespace render
