#include "FrameSource.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "AudioTrack.h"
#include "DecoderWarnings.h"
#include "Ffmpeg.h"
#include "Interrupt.h"
#include "NumberedPattern.h"
#include "PixelConvert.h"
#include "RenderError.h"
#include "host/SampleClip.h"

namespace render {
namespace {

Rational ToRational(AVRational r) { return {r.num, r.den}; }

// FFmpeg's sequence reader formats frame numbers of at most 19 digits.
constexpr int kMaxInputDigits = 19;

// The size a PNG file's header gives, read directly: FFmpeg reports no size
// at all for pictures larger than its decoders take.
bool PngHeaderSize(const std::string& path, uint32_t& width, uint32_t& height) {
    // Never a FIFO or a device: reading would take data meant for FFmpeg, or wait.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    unsigned char header[24] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(header, kSignature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) return false;
    const auto big = [&](int at) {
        return static_cast<uint32_t>(header[at]) << 24 | static_cast<uint32_t>(header[at + 1]) << 16 |
               static_cast<uint32_t>(header[at + 2]) << 8 | header[at + 3];
    };
    width = big(16);
    height = big(20);
    return width > 0 && height > 0;
}

// A decoded input. The first frame is decoded while opening, so a stream that
// cannot be decoded is reported before any GL work or output file is begun.
class MediaSource final : public FrameSource {
public:
    MediaSource(const std::string& path, double framesPerSec, const SizeCheck& checkSize, bool withSound)
        : path_(path) {
        const std::optional<NumberedPattern> sequence = NumberedPattern::Parse(path);
        const bool numbered = sequence.has_value();
        if (numbered && sequence->Digits() > kMaxInputDigits) {
            Fail("numbers its files with " + std::to_string(sequence->Digits()) +
                 " digits; FFmpeg's sequence reader takes at most " + std::to_string(kMaxInputDigits));
        }
        if (!numbered) {
            std::error_code ec;
            const auto status = std::filesystem::status(path, ec);
            if (!std::filesystem::exists(status)) Fail("does not exist");
            if (std::filesystem::is_directory(status)) Fail("is a folder, not a picture or video file");
        }
        AVDictionary* options = nullptr;
        if (framesPerSec > 0) av_dict_set(&options, "framerate", std::to_string(framesPerSec).c_str(), 0);
        std::string firstFile = path;
        if (numbered) {
            if (const int64_t first = FirstOfSequence(*sequence); first >= 0) {
                av_dict_set_int(&options, "start_number", first, 0);
                firstFile = sequence->Name(first);
            }
        }
        // A pattern names no existing file, so probing could not find the demuxer by itself.
        const AVInputFormat* forced = numbered ? av_find_input_format("image2") : nullptr;
        AVFormatContext* raw = avformat_alloc_context();
        if (raw == nullptr) Fail("cannot be opened: out of memory");
        // Ctrl-C breaks off FFmpeg's waits for data (a FIFO, a slow network file).
        raw->interrupt_callback = {InterruptRequested, nullptr};
        const int opened = avformat_open_input(&raw, path.c_str(), forced, &options);
        av_dict_free(&options);
        if (opened < 0) Fail("cannot be opened: " + AvErrorText(opened));
        format_.reset(raw);
        // Reading the stream's details decodes a picture: a PNG's size is
        // checked from its header first, so a huge one is refused at once.
        if (uint32_t w = 0, h = 0; PngHeaderSize(firstFile, w, h)) {
            if (av_image_check_size(w, h, 0, nullptr) < 0) FailTooLargeToDecode(w, h);
            if (checkSize) checkSize(w, h);
        }
        if (const int r = avformat_find_stream_info(raw, nullptr); r < 0) Fail("cannot be read: " + AvErrorText(r));

        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream_ < 0) Fail("holds no picture or video stream");
        if (decoder == nullptr) Fail("uses a codec this FFmpeg cannot decode");
        const AVStream* st = raw->streams[stream_];
        if (withSound && !numbered) OpenSound();
        codec_.reset(avcodec_alloc_context3(decoder));
        if (!codec_ || avcodec_parameters_to_context(codec_.get(), st->codecpar) < 0) Fail("cannot be decoded");
        codec_->pkt_timebase = st->time_base;
        if (const int r = avcodec_open2(codec_.get(), decoder, nullptr); r < 0) {
            Fail("cannot be decoded: " + AvErrorText(r));
        }
        // From here on a warning is about a frame, not about opening.
        warnings_ = std::make_unique<DecoderWarnings>(codec_.get());
        if (st->codecpar->width <= 0 || st->codecpar->height <= 0) {
            Fail("has no picture size");
        }
        // Pictures must decode whole; a video keeps what decodes before its data breaks off.
        pictures_ = numbered || std::strstr(raw->iformat->name, "image2") != nullptr ||
                    std::strstr(raw->iformat->name, "_pipe") != nullptr;

        timeBase_ = ToRational(st->time_base);
        frameRate_ = ToRational(av_guess_frame_rate(raw, const_cast<AVStream*>(st), nullptr));
        if (frameRate_.num <= 0 || frameRate_.den <= 0) frameRate_ = {25, 1};
        if (st->nb_frames > 0) {
            frameCountHint_ = st->nb_frames;
        } else if (raw->duration > 0) {
            frameCountHint_ = std::llround(raw->duration / double(AV_TIME_BASE) * frameRate_.ToDouble());
        }
        defaultStep_ = std::max<int64_t>(1, av_rescale_q(1, AVRational{frameRate_.den, frameRate_.num}, st->time_base));
        width_ = static_cast<uint32_t>(st->codecpar->width);
        height_ = static_cast<uint32_t>(st->codecpar->height);
        if (checkSize) checkSize(width_, height_);

        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_) Fail("cannot be decoded: out of memory");
        primed_ = Decode();
        if (!primed_) Fail("holds no decodable frame");
        if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
            startSec_ = frame_->best_effort_timestamp * av_q2d(st->time_base);
        }
    }

    uint32_t Width() const override { return width_; }
    uint32_t Height() const override { return height_; }
    Rational TimeBase() const override { return timeBase_; }
    Rational FrameRate() const override { return frameRate_; }
    int64_t FrameCountHint() const override { return frameCountHint_; }
    std::string Description() const override { return path_; }
    double StartSec() const override { return startSec_; }
    bool Damaged() const override { return damaged_; }
    uint32_t FrameWidth() const override { return static_cast<uint32_t>(frame_->width); }
    uint32_t FrameHeight() const override { return static_cast<uint32_t>(frame_->height); }
    bool CutShort() const override { return cutShort_; }
    AudioTrack* Sound() override { return sound_.get(); }

    bool Advance(int64_t& pts) override {
        if (primed_) {
            primed_ = false;
        } else if (!Decode()) {
            return false;
        }
        pts = RelativePts();
        return true;
    }

    void Picture(uint32_t width, uint32_t height, std::vector<uint8_t>& premultipliedBottomUp) override {
        const auto pixelFormat = static_cast<AVPixelFormat>(frame_->format);
        SwsContext* cached = sws_getCachedContext(sws_.release(), frame_->width, frame_->height, pixelFormat,
                                                  static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_RGBA,
                                                  SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        sws_.reset(cached);
        if (!sws_) {
            // swscale refuses some changes of size (a squeeze far past its
            // filters' reach) as it refuses unknown formats: say which it was.
            if (sws_isSupportedInput(pixelFormat) <= 0) Fail("has a picture format that cannot be converted to RGBA");
            throw RenderError(kExitUsage, "input " + Quoted(path_) + " cannot be scaled from " +
                                              std::to_string(frame_->width) + "x" + std::to_string(frame_->height) +
                                              " to " + std::to_string(width) + "x" + std::to_string(height) +
                                              ": FFmpeg's scaler does not take so large a change of size or "
                                              "proportions; pick a size nearer the input's with -s (e.g. -s " +
                                              std::to_string(std::min<uint32_t>(width, 1920)) + "x-1)");
        }
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixelFormat);
        if (desc != nullptr && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
            // The J formats are full-range by definition even when the frame is untagged.
            const bool fullRange = frame_->color_range == AVCOL_RANGE_JPEG || pixelFormat == AV_PIX_FMT_YUVJ420P ||
                                   pixelFormat == AV_PIX_FMT_YUVJ422P || pixelFormat == AV_PIX_FMT_YUVJ444P;
            const int colourspace = SwsColourspaceFor(frame_->colorspace, frame_->height);
            const int colourKey = colourspace * 2 + (fullRange ? 1 : 0);
            // Setting the matrix rebuilds swscale's tables: only when it changes.
            if (cached != colouredSws_ || colourKey != colourKey_) {
                sws_setColorspaceDetails(sws_.get(), sws_getCoefficients(colourspace), fullRange ? 1 : 0,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
                colouredSws_ = cached;
                colourKey_ = colourKey;
            }
        }
        straight_.resize(static_cast<size_t>(width) * height * 4);
        uint8_t* dst[4] = {straight_.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {static_cast<int>(width * 4), 0, 0, 0};
        sws_scale(sws_.get(), frame_->data, frame_->linesize, 0, frame_->height, dst, dstStride);
        premultipliedBottomUp.resize(straight_.size());
        PremultiplyFlip(straight_.data(), width * 4, width, height, premultipliedBottomUp.data());
    }

private:
    // The first sound stream, fed from this demuxer from the first packet on;
    // the other streams are not even read.
    void OpenSound() {
        AVFormatContext* raw = format_.get();
        soundStream_ = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, stream_, nullptr, 0);
        if (soundStream_ < 0) return;
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            if (static_cast<int>(i) != stream_ && static_cast<int>(i) != soundStream_) {
                raw->streams[i]->discard = AVDISCARD_ALL;
            }
        }
        sound_ = std::make_unique<AudioTrack>(path_, *raw->streams[soundStream_], [this] { return ReadSoundAhead(); });
    }

    // The track reads on by itself once the pictures are all decoded: the
    // sound up to the video's end may lie further on in the file.
    bool ReadSoundAhead() {
        if (draining_) return false;
        const int read = av_read_frame(format_.get(), packet_.get());
        if (read < 0) {
            sound_->EndOfInput();
            return false;
        }
        if (packet_->stream_index == soundStream_) sound_->Feed(*packet_);
        av_packet_unref(packet_.get());
        return true;
    }

    [[noreturn]] void Fail(const std::string& what) const {
        // An interrupted system call fails like a broken file: say what happened.
        if (Interrupted()) throw RenderError(kExitInterrupted, "interrupted; no output was written");
        throw RenderError(kExitInput, "input " + Quoted(path_) + " " + what);
    }

    // The lowest number of a sequence whose files all exist. A gap would
    // make FFmpeg stop there as if the sequence ended: a render cut short
    // without a word. -1 when the files cannot be listed (FFmpeg then looks).
    int64_t FirstOfSequence(const NumberedPattern& sequence) {
        const std::vector<int64_t> numbers = sequence.ExistingNumbers();
        if (numbers.empty()) return -1;
        const int64_t first = numbers.front();
        if (first > INT_MAX) Fail("numbers its files past " + std::to_string(INT_MAX));
        sequenceFiles_ = static_cast<int64_t>(numbers.size());
        sequenceFirst_ = first;
        sequence_ = sequence;
        // The folder is in the input's name already.
        const auto file = [&](int64_t n) {
            return Quoted(std::filesystem::path(sequence.Name(n)).filename().string());
        };
        for (size_t i = 1; i < numbers.size(); ++i) {
            if (numbers[i] != first + static_cast<int64_t>(i)) {
                Fail("has a gap: " + file(numbers[i - 1] + 1) + " is missing between " + file(numbers[i - 1]) +
                     " and " + file(numbers[i]));
            }
        }
        return first;
    }

    // Decodes the next frame into frame_; false at the end of the stream.
    bool Decode() {
        for (;;) {
            const int received = avcodec_receive_frame(codec_.get(), frame_.get());
            if (received == 0) {
                ++decoded_;
                // What the decoder said since the last frame was about this one.
                const uint64_t warnings = warnings_->Count();
                damaged_ = warnings != warningsSeen_;
                warningsSeen_ = warnings;
                return true;
            }
            if (received == AVERROR_EOF) {
                CheckSequenceComplete();
                return false;
            }
            if (received != AVERROR(EAGAIN)) FailAtFrame(received);
            if (draining_) {
                CheckSequenceComplete();
                return false;
            }
            const int read = av_read_frame(format_.get(), packet_.get());
            if (read < 0 && sound_) sound_->EndOfInput();
            if (read == AVERROR_EOF || (read < 0 && !pictures_ && !Interrupted())) {
                // A video whose data breaks off (a truncated file) ends
                // there: what decoded so far renders, and the cut is reported.
                cutShort_ = read != AVERROR_EOF;
                draining_ = true;
                avcodec_send_packet(codec_.get(), nullptr);
                continue;
            }
            if (read < 0) FailAtFrame(read);
            if (packet_->stream_index == stream_) {
                const int sent = avcodec_send_packet(codec_.get(), packet_.get());
                av_packet_unref(packet_.get());
                // A video packet the decoder refuses is skipped: the decoder
                // has logged it, so the next frame counts as damaged.
                if (sent < 0 && sent != AVERROR(EAGAIN) && (pictures_ || Interrupted())) FailAtFrame(sent);
            } else {
                if (sound_ && packet_->stream_index == soundStream_) sound_->Feed(*packet_);
                av_packet_unref(packet_.get());
            }
        }
    }

    [[noreturn]] void FailTooLargeToDecode(uint32_t width, uint32_t height) const {
        Fail("is " + std::to_string(width) + "x" + std::to_string(height) +
             ", larger than FFmpeg's picture decoders take (8 bytes a pixel must stay under 2 GiB: about "
             "16000x16000 at most); scale it down with another program first");
    }

    [[noreturn]] void FailAtFrame(int error) const {
        Fail("cannot be decoded at frame " + std::to_string(decoded_ + 1) + ": " + AvErrorText(error));
    }

    // FFmpeg's sequence reader ends a sequence at a file it cannot read (an
    // empty one) as if the sequence ended there: frames lost without a word.
    void CheckSequenceComplete() const {
        if (!sequence_ || decoded_ >= sequenceFiles_) return;
        Fail("cannot be decoded at frame " + std::to_string(decoded_ + 1) + ": " +
             Quoted(std::filesystem::path(sequence_->Name(sequenceFirst_ + decoded_)).filename().string()) +
             " is empty or cannot be read");
    }

    // Timestamps from the first frame on, strictly increasing: muxers refuse
    // repeated timestamps, and a missing one continues at the frame rate.
    int64_t RelativePts() {
        int64_t ts = frame_->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = havePts_ ? lastAbsolutePts_ + defaultStep_ : 0;
        if (!havePts_) firstPts_ = ts;
        int64_t relative = ts - firstPts_;
        if (havePts_ && relative <= lastRelativePts_) relative = lastRelativePts_ + 1;
        havePts_ = true;
        lastAbsolutePts_ = ts;
        lastRelativePts_ = relative;
        return relative;
    }

    std::string path_;
    InputFormatPtr format_;
    CodecContextPtr codec_;
    PacketPtr packet_;
    FramePtr frame_;
    SwsPtr sws_;
    std::unique_ptr<DecoderWarnings> warnings_;  // about codec_
    std::unique_ptr<AudioTrack> sound_;
    int soundStream_ = -1;
    uint64_t warningsSeen_ = 0;
    bool damaged_ = false;
    const SwsContext* colouredSws_ = nullptr;  // the context whose matrix was last set
    int colourKey_ = -1;
    std::vector<uint8_t> straight_;
    int stream_ = -1;
    uint32_t width_ = 0, height_ = 0;
    Rational timeBase_, frameRate_;
    int64_t frameCountHint_ = -1;
    double startSec_ = 0.0;
    int64_t defaultStep_ = 1;
    int64_t decoded_ = 0;
    bool primed_ = false;
    bool draining_ = false;
    bool pictures_ = false;  // a picture or a sequence, not a video
    bool cutShort_ = false;
    std::optional<NumberedPattern> sequence_;  // set when its files could be listed
    int64_t sequenceFiles_ = 0, sequenceFirst_ = 0;
    bool havePts_ = false;
    int64_t firstPts_ = 0, lastAbsolutePts_ = 0, lastRelativePts_ = 0;
};

class SampleSource final : public FrameSource {
public:
    SampleSource(double framesPerSec, double durationSec) {
        const AVRational rate = av_d2q(framesPerSec, 1 << 20);
        frameRate_ = ToRational(rate);
        timeBase_ = {rate.den, rate.num};
        frameCount_ = std::max<int64_t>(1, std::llround(durationSec * framesPerSec));
    }

    uint32_t Width() const override { return headless::kSampleWidthPx; }
    uint32_t Height() const override { return headless::kSampleHeightPx; }
    Rational TimeBase() const override { return timeBase_; }
    Rational FrameRate() const override { return frameRate_; }
    int64_t FrameCountHint() const override { return frameCount_; }
    std::string Description() const override { return "the built-in sample clip"; }

    bool Advance(int64_t& pts) override {
        if (index_ + 1 >= frameCount_) return false;
        pts = ++index_;
        return true;
    }

    void Picture(uint32_t width, uint32_t height, std::vector<uint8_t>& premultipliedBottomUp) override {
        headless::RenderSampleFrame(index_ * timeBase_.ToDouble(), width, height, premultipliedBottomUp);
    }

private:
    Rational frameRate_, timeBase_;
    int64_t frameCount_ = 0;
    int64_t index_ = -1;
};

}  // namespace

std::unique_ptr<FrameSource> OpenMediaSource(const std::string& path, double framesPerSec, const SizeCheck& checkSize,
                                             bool withSound) {
    return std::make_unique<MediaSource>(path, framesPerSec, checkSize, withSound);
}

std::unique_ptr<FrameSource> OpenSampleSource(double framesPerSec, double durationSec) {
    return std::make_unique<SampleSource>(framesPerSec, durationSec);
}

}  // namespace render
