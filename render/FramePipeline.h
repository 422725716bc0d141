#pragma once
// The plumbing of the renderer's pipeline: decoding runs ahead of the GL
// thread and encoding behind it, each on a thread of its own, joined by small
// bounded queues of frames. Frame buffers are made once and go round: a stage
// takes an empty frame from a channel's `free` queue, fills it and hands it on
// through `full`; the next stage gives it back to `free` when done. So the
// steady state allocates nothing and the queues bound the memory in flight.
//
// A failure on any thread (an exception) cancels every queue, which wakes and
// stops the others; Join rethrows the first failure on the calling thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Ffmpeg.h"

namespace render {

// A fixed-capacity first-in first-out queue for one producer and one consumer.
template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : items_(capacity) {}

    // Moves `item` in, waiting while the queue is full. False when cancelled.
    bool Push(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || count_ < items_.size(); });
        if (cancelled_) return false;
        items_[(head_ + count_) % items_.size()] = std::move(item);
        ++count_;
        changed_.notify_all();
        return true;
    }

    // Moves the oldest item out, waiting while the queue is empty. False when
    // cancelled, or when closed and nothing is left.
    bool Pop(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || closed_ || count_ > 0; });
        if (cancelled_ || count_ == 0) return false;
        item = std::move(items_[head_]);
        head_ = (head_ + 1) % items_.size();
        --count_;
        changed_.notify_all();
        return true;
    }

    // The producer is done: the consumer takes what is left, then Pop fails.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // Everything stops: waiting and later calls fail at once.
    void Cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
    size_t head_ = 0, count_ = 0;
    bool closed_ = false, cancelled_ = false;
};

// One frame on its way. Each channel uses one of the two picture forms.
struct Frame {
    std::vector<uint8_t> pixels;  // premultiplied RGBA8, rows bottom-up: the plug-in's form
    FramePtr picture;             // the encoder's form, made by the sink
    int64_t pts = 0;              // output timestamp, counted from the first rendered frame
    double timeSec = 0.0;         // the input's time, handed to the plug-in
    bool preroll = false;         // rendered for the effect's state only, never written
};

// Frames passed from one stage to the next, and the empty ones going back.
struct FrameChannel {
    // `depth` frames made by `make`, all empty to begin with.
    FrameChannel(size_t depth, const std::function<Frame()>& make);
    void Cancel();

    BoundedQueue<Frame> full, free;
};

class FramePipeline {
public:
    FramePipeline() = default;
    // Cancels and joins whatever still runs, so an early exit never leaves a
    // thread touching the source or the sink after they are gone.
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The channels a failure cancels.
    void Watch(FrameChannel& channel) { channels_.push_back(&channel); }
    // Runs `stage` on a thread of its own; an exception it throws is a failure.
    void Start(std::function<void()> stage);
    // Records a failure (the first one is kept) and cancels every channel.
    void Fail(std::exception_ptr failure);
    bool Failed();
    // Waits for every stage, then rethrows the first failure, if any.
    void Join();

private:
    void JoinAll();

    std::mutex mutex_;
    std::exception_ptr failure_;
    std::vector<FrameChannel*> channels_;
    std::vector<std::thread> threads_;
};

}  // namespace render
