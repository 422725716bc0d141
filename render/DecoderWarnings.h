#pragma once
// FFmpeg reports some damage only in its log: a truncated JPEG decodes with
// the missing part filled in grey, a broken video packet is concealed, and the
// decoder returns success either way. A DecoderWarnings counts the warnings
// and errors one codec context logs, so its source can tell which frames came
// out damaged. FFmpeg's log callback is one per process; Install routes it
// through the counters of the contexts being watched, and on to FFmpeg's own
// printing, which keeps honouring av_log_set_level.
#include <cstdint>

namespace render {

class DecoderWarnings {
public:
    // Routes FFmpeg's log through the counters; safe to call more than once.
    static void Install();

    // Starts counting what `codecContext` logs at warning level or worse.
    explicit DecoderWarnings(const void* codecContext);
    ~DecoderWarnings();
    DecoderWarnings(const DecoderWarnings&) = delete;
    DecoderWarnings& operator=(const DecoderWarnings&) = delete;

    // Warnings and errors so far.
    uint64_t Count() const;

private:
    int slot_ = -1;  // in the watch table; -1 when it was full
};

}  // namespace render
