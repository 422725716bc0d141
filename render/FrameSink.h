#pragma once
// Where rendered frames go: a PNG picture, a numbered PNG sequence, or a video
// file whose container follows the output's extension. Nothing appears under
// the output's name until Finish: frames are written to temporary files beside
// it and renamed into place at the end, so a failed or interrupted render
// leaves no half-written file and never touches an existing one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ffmpeg.h"
#include "FrameSource.h"
#include "PixelConvert.h"

namespace render {

class AudioTrack;

enum class Container { Png, PngSequence, Mp4, Mov };
enum class Codec { Png, H264, Qtrle, ProRes4444, Hap, HapAlpha, HapQ };

struct OutputFormat {
    std::string path;
    Container container = Container::Png;
    Codec codec = Codec::Png;
    bool overwrite = false;
    Rgb8 background;    // under the picture for codecs without alpha
    int h264Crf = 18;   // x264's constant-quality scale: 18 looks lossless to most eyes
    int hapChunks = 0;  // HAP: slices a player can decompress on several cores; 0: the encoder's default
};

// The codec names --codec accepts, one line each, with the containers each fits.
std::string CodecHelp();

// Picks the container from the extension and checks the codec against it.
// `codecName` empty takes the container's default. Throws RenderError(kExitUsage).
OutputFormat MakeOutputFormat(const std::string& path, const std::string& codecName);

// True for codecs that keep the alpha channel; the others get the picture
// composited over the background colour.
bool KeepsAlpha(Codec codec);

inline bool IsHap(Codec codec) { return codec == Codec::Hap || codec == Codec::HapAlpha || codec == Codec::HapQ; }

// What a side of the picture must be a multiple of for `codec`: HAP
// compresses 4x4 blocks; 2 suits every other codec (H.264's 4:2:0 needs it).
inline uint32_t SizeStep(Codec codec) { return IsHap(codec) ? 4 : 2; }

// Only one picture fits a single (unnumbered) PNG.
inline bool IsSinglePicture(const OutputFormat& format) { return format.container == Container::Png; }
inline bool IsPictureOutput(const OutputFormat& format) {
    return format.container == Container::Png || format.container == Container::PngSequence;
}

class FrameSink {
public:
    virtual ~FrameSink() = default;  // removes every temporary file unless Finish succeeded

    // A frame is written in two steps, so the renderer can convert one frame
    // while the encoder works on the one before: Convert and Encode may run at
    // the same time on two threads (each touches only its own state), each of
    // them on one thread.
    //
    // An empty picture in the encoder's input form, for Convert to fill.
    virtual FramePtr NewPicture() const = 0;
    // One frame, premultiplied RGBA8 rows bottom-up at the sink's size, into `picture`.
    virtual void Convert(const uint8_t* premultipliedBottomUp, AVFrame& picture) = 0;
    // Encodes and writes one converted picture; `pts` is in the time base the
    // sink was opened with.
    virtual void Encode(AVFrame& picture, int64_t pts) = 0;
    // Flushes the encoder and completes the temporary file(s).
    virtual void Finish() = 0;
    // Moves the finished file(s) into place: quick, and the last step a
    // render can still be interrupted before.
    virtual void Commit() = 0;
};

// Checks the destination and opens the temporary output. Throws
// RenderError(kExitOutput) when the output exists (without `overwrite`), its
// folder is missing or not writable, or the encoder is not available, and
// RenderError(kExitUsage) for a size the codec cannot take. A video file
// also carries `audio`, when given: written as the video reaches each time
// and ended where the last frame ends. Pictures take no sound.
std::unique_ptr<FrameSink> OpenFrameSink(const OutputFormat& format, uint32_t width, uint32_t height, Rational timeBase,
                                         Rational frameRate, AudioTrack* audio = nullptr);

}  // namespace render
