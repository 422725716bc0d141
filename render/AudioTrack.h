#pragma once
// The input's sound, carried into a video output. The first audio stream is
// decoded and cut to exactly the rendered span, sample for sample, then
// encoded again: in the input's own codec where the container takes it and
// this FFmpeg encodes it (AAC; PCM in .mov), else AAC in .mp4 and PCM in .mov.
// Copying the packets instead could only cut at packet edges (1024 samples of
// AAC, a fraction of a frame off at both ends) and leaves the exact cut to
// each player's handling of edit lists; decoding makes the cut exact
// everywhere, at the price of one AAC generation.
//
// The sound is read through a demuxer of its own, so the video's decoding
// thread never waits for it, and it is written by whoever writes the video's
// packets, as the video reaches each time, so the file stays interleaved.
#include <cstdint>
#include <memory>
#include <string>

#include "Ffmpeg.h"

struct AVAudioFifo;
struct SwrContext;

namespace render {

class AudioTrack {
public:
    // The first audio stream of the file at `path`, or null when it has none.
    // Throws RenderError(kExitInput) when it cannot be decoded.
    static std::unique_ptr<AudioTrack> Open(const std::string& path);
    ~AudioTrack();
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    // The input's time, on its container clock, that output time 0 shows: the
    // first written frame's. Set before the first WriteUntil.
    void SetOrigin(double containerSec);
    // Adds the output stream to `muxer` and opens its encoder, before the
    // muxer writes its header. Throws RenderError(kExitOutput).
    void AddStream(AVFormatContext& muxer, const std::string& outputPath);
    // Encodes and writes the sound up to `outSec` of output time.
    void WriteUntil(double outSec);
    // Writes the rest up to `endSec`, where the video ends, and flushes.
    void Finish(double endSec);
    // The output's codec, as FFmpeg names it ("aac", "pcm_s16le").
    std::string CodecName() const;
    // False when the sound ends before the rendered span begins: then the output has none.
    bool Wrote() const { return started_; }

private:
    AudioTrack(const std::string& path, InputFormatPtr input, int stream);

    bool DecodeSome();
    void Append(AVFrame& decoded);
    void AppendConverted(int offset, int count);
    void AppendSilence(int64_t count);
    void EncodeFromFifo(int64_t count);
    void Send(const AVFrame* frame);
    [[noreturn]] void FailInput(const std::string& what) const;  // about the input's sound
    [[noreturn]] void Fail(const std::string& what) const;       // about the output, once it is open

    std::string path_, outputPath_;
    InputFormatPtr input_;
    int stream_ = -1;
    double streamTimeBase_ = 0.0;
    CodecContextPtr decoder_;
    CodecContextPtr encoder_;
    AVFormatContext* muxer_ = nullptr;  // the sink's
    AVStream* out_ = nullptr;           // owned by muxer_
    PacketPtr packet_;
    FramePtr decoded_, converted_, encoded_;
    SwrContext* swr_ = nullptr;
    int swrFormat_ = -1, swrRate_ = 0, swrChannels_ = 0;  // what swr_ converts from
    AVAudioFifo* fifo_ = nullptr;
    int frameSize_ = 1024;
    double originSec_ = 0.0;
    // Sample positions at the output rate, counted from output time 0.
    int64_t nextSample_ = 0;  // where the next decoded sample lands
    int64_t fifoStart_ = 0;   // the first sample waiting in the FIFO
    bool started_ = false;    // a sample at or after time 0 has been kept
    bool positioned_ = false;
    bool draining_ = false, ended_ = false;
};

}  // namespace render
