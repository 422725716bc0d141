#pragma once
// Where the renderer's frames come from: a picture, a numbered picture
// sequence or a video decoded by FFmpeg's libraries, or the built-in sample
// clip. Every source hands out premultiplied RGBA8 with rows bottom-up, the
// form the plug-in takes, at whatever size the renderer asks for.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace render {

class AudioTrack;

struct Rational {
    int num = 0, den = 1;
    double ToDouble() const { return den != 0 ? static_cast<double>(num) / den : 0.0; }
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The picture size of the input itself.
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    // Timestamps are counted in TimeBase() units from the input's first frame.
    virtual Rational TimeBase() const = 0;
    virtual Rational FrameRate() const = 0;
    // Expected number of frames, or -1 when the container does not say.
    virtual int64_t FrameCountHint() const = 0;
    virtual std::string Description() const = 0;
    // Where the first frame lies on the container's own clock, in seconds:
    // what other streams of the file (its sound) are timed against.
    virtual double StartSec() const { return 0.0; }

    // Moves to the next frame and gives its timestamp; false at the end.
    // Cheap to call for frames that are skipped: no conversion happens.
    virtual bool Advance(int64_t& pts) = 0;
    // The current frame at width x height, premultiplied, rows bottom-up.
    virtual void Picture(uint32_t width, uint32_t height, std::vector<uint8_t>& premultipliedBottomUp) = 0;
    // True when the decoder warned about the current frame: it came out with
    // damage filled in (a truncated picture, a broken packet) rather than failing.
    virtual bool Damaged() const { return false; }
    // The size of the current frame itself: a sequence's pictures may differ
    // from the first one (they are scaled to the output size all the same).
    virtual uint32_t FrameWidth() const { return Width(); }
    virtual uint32_t FrameHeight() const { return Height(); }
    // True once Advance has returned false because a video's data broke off
    // (a truncated file) rather than ended: the frames before it were kept.
    virtual bool CutShort() const { return false; }
    // The input's sound when it was asked for and there is some, read by the
    // same demuxer as the pictures; null otherwise. Owned by the source.
    virtual AudioTrack* Sound() { return nullptr; }
};

// Called with the input's picture size once it is known, before any frame
// is decoded; throws to refuse it.
using SizeCheck = std::function<void(uint32_t width, uint32_t height)>;

// Opens a file or a printf-style numbered sequence ("shots/frame_%04d.png").
// A sequence runs from its lowest existing number with no gap.
// `framesPerSec` > 0 sets the rate of a sequence or a still (FFmpeg's default
// is 25). Throws RenderError(kExitInput) when the input is missing, has a gap
// or cannot be decoded, and RenderError(kExitInterrupted) when SIGINT or
// SIGTERM broke off the opening (a FIFO nothing writes to). A picture or a
// sequence must decode whole; a video keeps what decodes before its data
// breaks off. `withSound` also takes the first sound stream of a video, for
// Sound(); it throws RenderError(kExitInput) when that cannot be decoded.
std::unique_ptr<FrameSource> OpenMediaSource(const std::string& path, double framesPerSec,
                                             const SizeCheck& checkSize = {}, bool withSound = false);

// The built-in sample clip: `durationSec` long at `framesPerSec`.
std::unique_ptr<FrameSource> OpenSampleSource(double framesPerSec, double durationSec);

}  // namespace render
