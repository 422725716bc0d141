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
// The sound's packets come from the demuxer that reads the picture: a pipe or
// a FIFO can be read only once, so a second reader would split the stream
// between the two. The decoding thread hands them over as it meets them; the
// sound is decoded and written by whoever writes the video's packets, as the
// video reaches each time, so the file stays interleaved. Once the decoding
// thread is done, the track may read on by itself up to where the video ends.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Ffmpeg.h"

struct AVAudioFifo;
struct SwrContext;

namespace render {

class AudioTrack {
public:
    // Reads one more packet of the input (handing it to Feed when it is
    // sound); false at the end of the input, after calling EndOfInput.
    using ReadMore = std::function<bool()>;

    // The sound stream `stream` of the input at `path`. Throws
    // RenderError(kExitInput) when it cannot be decoded.
    AudioTrack(const std::string& path, const AVStream& stream, ReadMore readMore);
    ~AudioTrack();
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    // The demuxer's side, on the decoding thread: a packet of this stream,
    // the end of the input, and packets that end before `containerSec`, which
    // no output will need (called until the origin is set, so a late --start
    // does not pile up the sound before it).
    void Feed(const AVPacket& packet);
    void EndOfInput();
    void DropBefore(double containerSec);

    // The input's time, on its container clock, that output time 0 shows: the
    // first written frame's. Set before the first WriteUntil.
    void SetOrigin(double containerSec);
    // Adds the output stream to `muxer` and opens its encoder, before the
    // muxer writes its header. Throws RenderError(kExitOutput).
    void AddStream(AVFormatContext& muxer, const std::string& outputPath);
    // Encodes and writes the sound up to `outSec` of output time.
    void WriteUntil(double outSec);
    // Writes the rest up to `endSec`, where the video ends, and flushes. Reads
    // on through ReadMore: the decoding thread must be done by then.
    void Finish(double endSec);
    // The output's codec, as FFmpeg names it ("aac", "pcm_s16le").
    std::string CodecName() const;
    // False when the sound ends before the rendered span begins: then the output has none.
    bool Wrote() const { return started_; }

private:
    bool DecodeSome(bool mayRead);
    bool NextPacket(bool mayRead);
    void Append(AVFrame& decoded);
    void AppendConverted(int offset, int count);
    void AppendSilence(int64_t count);
    void EncodeFromFifo(int64_t count);
    void Send(const AVFrame* frame);
    [[noreturn]] void FailInput(const std::string& what) const;  // about the input's sound
    [[noreturn]] void Fail(const std::string& what) const;       // about the output, once it is open

    std::string path_, outputPath_;
    ReadMore readMore_;
    double streamTimeBase_ = 0.0;
    std::mutex queueMutex_;  // the packets cross from the decoding thread
    std::deque<PacketPtr> queue_;
    bool inputEnded_ = false;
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
