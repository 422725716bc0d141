/*
 * Turns rendered frames into a PNG picture, a numbered PNG sequence or an MP4/MOV video.
 * MakeOutputFormat reads the container from the lowercased extension and checks an optional codec
 * name against the kCodecs table, which also gives each codec's FFmpeg encoder, input pixel format
 * and alpha handling. OpenFrameSink removes stale partial files and builds a PngSink or a
 * VideoSink; each checks the destination, takes a PartialLock and writes into PendingFile
 * temporaries. For each frame, Convert turns premultiplied bottom-up RGBA into the encoder's
 * picture and Encode sends it on; Finish flushes, and Commit renames the temporaries into place.
 */
#include "FrameSink.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <regex>

#include "AudioTrack.h"
#include "Ffmpeg.h"
#include "NumberedPattern.h"
#include "PendingFile.h"
#include "RenderError.h"

namespace render {
namespace {

struct CodecInfo {
    Codec codec;
    const char* name;     // as --codec takes it
    const char* encoder;  // FFmpeg's encoder name
    // The encoder's input form; RGBA here means Convert writes the picture directly, while any
    // other format goes through swscale.
    AVPixelFormat pixelFormat;
    // False makes Convert composite over the background colour instead of unpremultiplying.
    bool keepsAlpha;
    // Which video containers accept the codec; the PNG containers take only Codec::Png, which
    // MakeOutputFormat checks separately.
    bool inMp4, inMov;
    const char* help;
};

// CodecHelp prints the rows in this order, and the list of names in the unknown-codec error
// follows it too.
constexpr CodecInfo kCodecs[] = {
    {Codec::H264, "h264", "libx264", AV_PIX_FMT_YUV420P, false, true, true, "H.264, over the background colour"},
    {Codec::ProRes4444, "prores4444", "prores_ks", AV_PIX_FMT_YUVA444P10LE, true, false, true,
     "ProRes 4444 with alpha (.mov default)"},
    {Codec::Qtrle, "qtrle", "qtrle", AV_PIX_FMT_ARGB, true, false, true, "QuickTime Animation, lossless with alpha"},
    {Codec::HapAlpha, "hap-alpha", "hap", AV_PIX_FMT_RGBA, true, false, true, "HAP Alpha"},
    {Codec::Hap, "hap", "hap", AV_PIX_FMT_RGBA, false, false, true, "HAP, over the background colour"},
    {Codec::HapQ, "hap-q", "hap", AV_PIX_FMT_RGBA, false, false, true,
     "HAP Q, higher quality, twice HAP's size, over the background colour"},
    {Codec::Png, "png", "png", AV_PIX_FMT_RGBA, true, false, false, "PNG with alpha (.png only)"},
};

const CodecInfo& InfoOf(Codec codec) {
    for (const CodecInfo& info : kCodecs) {
        if (info.codec == codec) return info;
    }
    // A codec with no row gets the first row, H.264.
    return kCodecs[0];
}

std::string Lower(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

[[noreturn]] void Fail(ExitCode code, const std::string& path, const std::string& what) {
    // For example, what "got no frame to write" becomes: output "<quoted path>" got no frame to
    // write.
    throw RenderError(code, "output " + Quoted(path) + " " + what);
}

FramePtr AllocatePicture(AVPixelFormat format, uint32_t width, uint32_t height, const std::string& path) {
    FramePtr picture(av_frame_alloc());
    if (!picture) Fail(kExitOutput, path, "cannot be written: out of memory");
    picture->format = format;
    picture->width = static_cast<int>(width);
    picture->height = static_cast<int>(height);
    // Alignment 0 lets FFmpeg choose it, so linesize may be wider than width times the bytes per
    // pixel; Convert therefore passes linesize as the row stride.
    if (av_frame_get_buffer(picture.get(), 0) < 0) Fail(kExitOutput, path, "cannot be written: out of memory");
    return picture;
}

// The encoder may still hold a reference to a picture it was given before;
// then the picture is copied rather than changed under it.
void MakeWritable(AVFrame& picture, const std::string& path) {
    if (av_frame_make_writable(&picture) < 0) Fail(kExitOutput, path, "cannot be written: out of memory");
}

// PNG pictures: one, or one per frame of a numbered sequence. Each picture is a
// pending file of its own; all of them are renamed into place at the end.
class PngSink final : public FrameSink {
public:
    // The order matters: check the first destination name, take the lock, open the encoder, and
    // only then create the first pending file.
    PngSink(const OutputFormat& output, uint32_t width, uint32_t height)
        : output_(output), sequence_(NumberedPattern::Parse(output.path)), width_(width), height_(height) {
        // For a sequence this is frame 1's name; for a single picture it is the path itself.
        const std::string first = DestinationOf(1);
        CheckDestination(first, output_.overwrite);
        lock_.emplace(output_.path);
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
        if (encoder == nullptr) Fail(kExitOutput, output_.path, "cannot be written: this FFmpeg has no PNG encoder");
        encoder_.reset(avcodec_alloc_context3(encoder));
        packet_.reset(av_packet_alloc());
        if (!encoder_ || !packet_) Fail(kExitOutput, output_.path, "cannot be written: out of memory");
        encoder_->width = static_cast<int>(width);
        encoder_->height = static_cast<int>(height);
        encoder_->pix_fmt = AV_PIX_FMT_RGBA;
        encoder_->time_base = AVRational{1, 25};  // required by the API, meaningless for stills
        if (const int r = avcodec_open2(encoder_.get(), encoder, nullptr); r < 0) {
            Fail(kExitOutput, output_.path, "cannot be encoded as PNG: " + AvErrorText(r));
        }
        // Creating the first file now shows an unwritable folder before any rendering.
        files_.emplace_back(first);
        files_.back().WriteAll(nullptr, 0);
    }

    FramePtr NewPicture() const override { return AllocatePicture(AV_PIX_FMT_RGBA, width_, height_, output_.path); }

    void Convert(const uint8_t* premultipliedBottomUp, AVFrame& picture) override {
        MakeWritable(picture, output_.path);
        // The PNG encoder takes RGBA, so the picture is filled directly, with its own linesize as
        // the stride.
        UnpremultiplyFlip(premultipliedBottomUp, width_, height_, picture.data[0],
                          static_cast<size_t>(picture.linesize[0]));
    }

    void Encode(AVFrame& picture, int64_t /*pts*/) override {
        // A single PNG refuses its second frame before encoding it, so nothing is written twice.
        if (output_.container == Container::Png && written_ == 1) {
            Fail(kExitOutput, output_.path, "holds one picture; name a numbered sequence (frame_%04d.png) for more");
        }
        // One send and one receive per picture: the code takes exactly one packet for each frame.
        if (const int r = avcodec_send_frame(encoder_.get(), &picture); r < 0) EncodeFailed(r);
        const int r = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (r < 0) EncodeFailed(r);
        // The constructor already made frame 1's file; after that, written_ 1 gives the name for
        // number 2, and so on.
        if (written_ > 0) files_.emplace_back(DestinationOf(written_ + 1));
        files_.back().WriteAll(packet_->data, static_cast<size_t>(packet_->size));
        av_packet_unref(packet_.get());
        ++written_;
    }

    void Finish() override {
        // Nothing is buffered in this encoder, so finishing only checks that at least one picture
        // was written.
        if (written_ == 0) Fail(kExitOutput, output_.path, "got no frame to write");
    }

    void Commit() override {
        // Look at every name first: a clash must not leave half a sequence renamed.
        if (!output_.overwrite) {
            for (const PendingFile& file : files_) CheckDestination(file.Destination(), false);
        }
        // With overwrite, each picture replaces whatever already has its name.
        for (PendingFile& file : files_) file.Commit(output_.overwrite);
    }

private:
    std::string DestinationOf(int64_t number) const {
        // Frames are numbered from 1, as FFmpeg numbers its sequences.
        return sequence_ ? sequence_->Name(number) : output_.path;
    }

    [[noreturn]] void EncodeFailed(int error) const {
        Fail(kExitOutput, output_.path, "cannot be encoded as PNG: " + AvErrorText(error));
    }

    OutputFormat output_;
    std::optional<PartialLock> lock_;          // declared before the files: held until the last is gone
    std::optional<NumberedPattern> sequence_;  // none for a single picture
    uint32_t width_, height_;
    CodecContextPtr encoder_;
    PacketPtr packet_;
    std::vector<PendingFile> files_;
    // Pictures written so far; the next file's number is written_ + 1.
    int64_t written_ = 0;
};

// A video file: one encoder, one muxer, one pending file.
class VideoSink final : public FrameSink {
public:
    // The constructor goes through the destination check, the lock, the size check, the encoder, a
    // muxer on the temporary path, the stream, the opened encoder, the audio stream, the file and
    // the header, then the converter; streams must all exist before the header is written.
    VideoSink(const OutputFormat& output, uint32_t width, uint32_t height, Rational timeBase, Rational frameRate,
              AudioTrack* audio)
        : output_(output),
          info_(InfoOf(output.codec)),
          width_(width),
          height_(height),
          pending_(output.path),
          audio_(audio),
          secondsPerTick_(timeBase.ToDouble()),
          frameSec_(frameRate.num > 0 ? 1.0 / frameRate.ToDouble() : 0.0) {
        CheckDestination(output_.path, output_.overwrite);
        lock_.emplace(output_.path);
        CheckSize();
        const AVCodec* encoder = avcodec_find_encoder_by_name(info_.encoder);
        if (encoder == nullptr) {
            Fail(kExitOutput, output_.path,
                 std::string("cannot be written: this FFmpeg has no ") + info_.encoder + " encoder");
        }
        const char* muxer = output_.container == Container::Mp4 ? "mp4" : "mov";
        AVFormatContext* rawFormat = nullptr;
        // The muxer writes to the temporary path; the output's own name appears only when Commit
        // renames it.
        avformat_alloc_output_context2(&rawFormat, nullptr, muxer, pending_.TempPath().c_str());
        if (rawFormat == nullptr) {
            Fail(kExitOutput, output_.path, std::string("cannot be written: no ") + muxer + " muxer");
        }
        format_.reset(rawFormat);
        stream_ = avformat_new_stream(rawFormat, nullptr);
        encoder_.reset(avcodec_alloc_context3(encoder));
        packet_.reset(av_packet_alloc());
        if (stream_ == nullptr || !encoder_ || !packet_) {
            Fail(kExitOutput, output_.path, "cannot be written: out of memory");
        }

        ConfigureEncoder(AVRational{timeBase.num, timeBase.den}, AVRational{frameRate.num, frameRate.den});
        // MP4 and MOV want the codec's extradata in the container header, and the flag has to be
        // set before avcodec_open2.
        if (rawFormat->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int r = avcodec_open2(encoder_.get(), encoder, nullptr); r < 0) {
            Fail(kExitOutput, output_.path,
                 std::string("cannot start the ") + info_.encoder + " encoder: " + AvErrorText(r));
        }
        // Parameters are copied after opening, when the encoder has filled in its extradata.
        avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
        // avformat_write_header may change the stream's time base, which is why Send rescales
        // every packet.
        stream_->time_base = encoder_->time_base;
        stream_->avg_frame_rate = encoder_->framerate;
        if (audio_ != nullptr) audio_->AddStream(*rawFormat, output_.path);

        // OutputFormatDeleter closes this file if a later step throws.
        if (const int r = avio_open(&rawFormat->pb, pending_.TempPath().c_str(), AVIO_FLAG_WRITE); r < 0) {
            Fail(kExitOutput, output_.path, "cannot be written: " + AvErrorText(r));
        }
        AVDictionary* muxerOptions = nullptr;
        // The index goes to the front, so players can start before the whole file arrives.
        av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
        const int header = avformat_write_header(rawFormat, &muxerOptions);
        // The options are freed before the result is checked, so a failed header leaks nothing.
        av_dict_free(&muxerOptions);
        if (header < 0) Fail(kExitOutput, output_.path, "cannot be written: " + AvErrorText(header));

        // From the table, H.264 (YUV420P), ProRes 4444 (YUVA444P10LE) and QuickTime Animation
        // (ARGB) need a converter, while the HAP codecs take RGBA directly.
        if (info_.pixelFormat != AV_PIX_FMT_RGBA) OpenConverter();
    }

    FramePtr NewPicture() const override { return AllocatePicture(info_.pixelFormat, width_, height_, output_.path); }

    void Convert(const uint8_t* premultipliedBottomUp, AVFrame& picture) override {
        MakeWritable(picture, output_.path);
        // RGBA encoders take the picture as it is; the others go through swscale.
        uint8_t* rgba = sws_ ? rgba_.data() : picture.data[0];
        // The scratch buffer is packed tightly at width × 4 bytes per row; the picture's own rows
        // use its linesize.
        const size_t strideBytes = sws_ ? static_cast<size_t>(width_) * 4 : static_cast<size_t>(picture.linesize[0]);
        if (info_.keepsAlpha) {
            UnpremultiplyFlip(premultipliedBottomUp, width_, height_, rgba, strideBytes);
        } else {
            // HAP and HAP Q take RGBA but do not keep alpha, so they are composited too.
            CompositeFlip(premultipliedBottomUp, width_, height_, output_.background, rgba, strideBytes);
        }
        if (sws_) {
            const uint8_t* src[4] = {rgba_.data(), nullptr, nullptr, nullptr};
            const int srcStride[4] = {static_cast<int>(width_ * 4), 0, 0, 0};
            sws_scale(sws_.get(), src, srcStride, 0, static_cast<int>(height_), picture.data, picture.linesize);
        }
    }

    void Encode(AVFrame& picture, int64_t pts) override {
        // The sink's time base is the encoder's, so pts goes in unscaled.
        picture.pts = pts;
        Send(&picture);
        lastPts_ = pts;
        // The sound up to this frame goes in beside it.
        if (audio_ != nullptr) audio_->WriteUntil(pts * secondsPerTick_);
    }

    void Finish() override {
        // A null frame drains the pictures the encoder still holds, writing their packets.
        Send(nullptr);
        // The sound ends where the last frame does.
        if (audio_ != nullptr) audio_->Finish(lastPts_ * secondsPerTick_ + frameSec_);
        // The trailer writes the index; with +faststart the muxer moves it to the front here.
        if (const int r = av_write_trailer(format_.get()); r < 0) {
            Fail(kExitOutput, output_.path, "cannot be written: " + AvErrorText(r));
        }
        // Closing flushes the last bytes: a full disk may only show up here.
        if (const int r = avio_closep(&format_->pb); r < 0) {
            Fail(kExitOutput, output_.path, "cannot be written: " + AvErrorText(r));
        }
    }

    void Commit() override { pending_.Commit(output_.overwrite); }

private:
    void CheckSize() const {
        // Example: 1921x1080 fails for H.264; for HAP, 1918 fails because 1918 % 4 is 2.
        if (info_.pixelFormat == AV_PIX_FMT_YUV420P && (width_ % 2 != 0 || height_ % 2 != 0)) {
            Fail(kExitUsage, output_.path,
                 "needs an even width and height for H.264, not " + SizeText() + "; pick one with --size");
        }
        if (IsHap(output_.codec)) {
            if (width_ % SizeStep(output_.codec) != 0 || height_ % SizeStep(output_.codec) != 0) {
                Fail(kExitUsage, output_.path,
                     "needs a width and height divisible by 4 for HAP, not " + SizeText() + "; pick one with --size");
            }
        }
    }

    std::string SizeText() const { return std::to_string(width_) + "x" + std::to_string(height_); }

    void ConfigureEncoder(AVRational timeBase, AVRational frameRate) {
        encoder_->width = static_cast<int>(width_);
        encoder_->height = static_cast<int>(height_);
        encoder_->pix_fmt = info_.pixelFormat;
        encoder_->time_base = timeBase;
        encoder_->framerate = frameRate;
        // Square pixels.
        encoder_->sample_aspect_ratio = AVRational{1, 1};
        // Only YUV outputs (H.264, ProRes 4444) get limited-range BT.709 tags; OpenConverter
        // converts with the same matrix and range, so players show the colours unchanged.
        if (IsYuv()) {
            encoder_->color_range = AVCOL_RANGE_MPEG;
            encoder_->colorspace = AVCOL_SPC_BT709;
            encoder_->color_primaries = AVCOL_PRI_BT709;
            encoder_->color_trc = AVCOL_TRC_BT709;
        }
        // Encoder-private options, set before avcodec_open2 reads them.
        void* options = encoder_->priv_data;
        switch (output_.codec) {
            case Codec::H264:
                av_opt_set_int(options, "crf", output_.h264Crf, 0);
                av_opt_set(options, "preset", "medium", 0);
                break;
            case Codec::ProRes4444: av_opt_set(options, "profile", "4444", 0); break;
            case Codec::Hap: av_opt_set(options, "format", "hap", 0); break;
            case Codec::HapAlpha: av_opt_set(options, "format", "hap_alpha", 0); break;
            case Codec::HapQ: av_opt_set(options, "format", "hap_q", 0); break;
            case Codec::Qtrle:
            case Codec::Png: break;
        }
        // A hapChunks of 0 or less leaves the encoder's own chunk count.
        if (IsHap(output_.codec) && output_.hapChunks > 0) av_opt_set_int(options, "chunks", output_.hapChunks, 0);
    }

    bool IsYuv() const {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(info_.pixelFormat);
        // YUV means the descriptor lacks the RGB flag; an unknown format counts as not YUV.
        return desc != nullptr && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    }

    void OpenConverter() {
        const int w = static_cast<int>(width_), h = static_cast<int>(height_);
        // The width and height are the same in and out, so only the pixel format changes.
        sws_.reset(sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, info_.pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND,
                                  nullptr, nullptr, nullptr));
        if (!sws_) Fail(kExitOutput, output_.path, "cannot be written: no conversion to the encoder's pixel format");
        if (IsYuv()) {
            // Convert with the matrix and range the stream is tagged with.
            sws_setColorspaceDetails(sws_.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        }
        // Example: 1920x1080 needs 8,294,400 bytes, allocated once and reused for every frame.
        rgba_.resize(static_cast<size_t>(width_) * height_ * 4);
    }

    // One picture to the encoder (null flushes it), and every packet it gives back to the muxer.
    void Send(const AVFrame* frame) {
        if (const int r = avcodec_send_frame(encoder_.get(), frame); r < 0) {
            Fail(kExitOutput, output_.path,
                 std::string("cannot be encoded with ") + info_.encoder + ": " + AvErrorText(r));
        }
        for (;;) {
            // Every packet is drained after each send, so the next send finds the encoder's output
            // empty.
            const int r = avcodec_receive_packet(encoder_.get(), packet_.get());
            // EAGAIN means the encoder wants more input; EOF comes once a null frame has been
            // fully drained.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) {
                Fail(kExitOutput, output_.path,
                     std::string("cannot be encoded with ") + info_.encoder + ": " + AvErrorText(r));
            }
            // Packets leave the encoder in its own time base, which can differ from the stream's
            // after the header.
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // av_interleaved_write_frame takes the packet's data and leaves packet_ blank for the
            // next receive.
            if (const int w = av_interleaved_write_frame(format_.get(), packet_.get()); w < 0) {
                Fail(kExitOutput, output_.path, "cannot be written: " + AvErrorText(w));
            }
        }
    }

    OutputFormat output_;
    // Refers to a row of the static kCodecs table, which outlives every sink.
    const CodecInfo& info_;
    uint32_t width_, height_;
    std::optional<PartialLock> lock_;  // declared before the file: held until it is gone
    // Declared before the muxer, so it is destroyed after the muxer has closed its file.
    PendingFile pending_;
    OutputFormatPtr format_;
    AVStream* stream_ = nullptr;  // owned by format_
    CodecContextPtr encoder_;
    PacketPtr packet_;
    // Convert's own: the converter and its scratch picture.
    SwsPtr sws_;
    std::vector<uint8_t> rgba_;
    // Encode's own.
    AudioTrack* audio_;
    // secondsPerTick_ turns a pts into seconds; frameSec_ is one frame's length, used to end the
    // sound.
    double secondsPerTick_, frameSec_;
    int64_t lastPts_ = 0;
};

}  // namespace

// Availability is checked against the FFmpeg linked at run time, so a missing encoder is still
// listed, with a mark after it.
std::string CodecHelp() {
    std::string text;
    for (const CodecInfo& info : kCodecs) {
        const bool available = avcodec_find_encoder_by_name(info.encoder) != nullptr;
        // One line each, the name in a column of its own, as the help's other
        // lists: the man page makes each line an item of a list.
        std::string name = std::string("  ") + info.name;
        // Names are padded to 32 columns, with at least two spaces after a longer one: "
        // prores4444" (12 characters) gets 20 spaces.
        name.resize(std::max<size_t>(name.size() + 2, 32), ' ');
        text += std::string(text.empty() ? "" : "\n") + name + info.help + (available ? "" : " [not in this FFmpeg]");
    }
    return text;
}

bool KeepsAlpha(Codec codec) { return InfoOf(codec).keepsAlpha; }

OutputFormat MakeOutputFormat(const std::string& path, const std::string& codecName) {
    OutputFormat output;
    output.path = path;
    // Lowercased, so "OUT.PNG" and "out.png" are treated the same.
    const std::string extension = Lower(std::filesystem::path(path).extension().string());
    if (extension == ".png") {
        const std::optional<NumberedPattern> sequence = NumberedPattern::Parse(path);
        // A number spelled out but not usable (two of them, too wide) would
        // give every frame one name; one in a folder name would need a folder
        // per frame. Any other "%" is part of a plain picture's name.
        if (sequence ? !sequence->NumberInFileName() : std::regex_search(path, std::regex("%[0-9]*d"))) {
            throw RenderError(kExitUsage, "output " + Quoted(path) +
                                              " is not a usable numbered name: give the file name one number "
                                              "such as %04d (at most %064d), and write %% for a percent sign");
        }
        output.container = sequence ? Container::PngSequence : Container::Png;
        output.codec = Codec::Png;
    } else if (extension == ".mp4") {
        output.container = Container::Mp4;
        output.codec = Codec::H264;
    } else if (extension == ".mov") {
        output.container = Container::Mov;
        output.codec = Codec::ProRes4444;
    } else {
        throw RenderError(kExitUsage, "cannot tell the output format of " + Quoted(path) +
                                          ": name it .png (frame_%04d.png for a sequence), .mp4 or .mov");
    }
    // With no codec name, the extension decides: .png gives PNG, .mp4 gives H.264, and .mov gives
    // ProRes 4444.
    if (codecName.empty()) return output;

    // The comparison ignores case, so "H264" finds "h264".
    const std::string wanted = Lower(codecName);
    const CodecInfo* found = nullptr;
    for (const CodecInfo& info : kCodecs) {
        if (wanted == info.name) found = &info;
    }
    if (found == nullptr) {
        std::string names;
        for (const CodecInfo& info : kCodecs) names += std::string(names.empty() ? "" : ", ") + info.name;
        throw RenderError(kExitUsage, "unknown codec " + Quoted(codecName) + "; the codecs are: " + names);
    }
    // Example: hap with .mp4 fails, because its inMp4 is false; any codec but png fails for a .png
    // output.
    const bool fits = output.container == Container::Mp4   ? found->inMp4
                      : output.container == Container::Mov ? found->inMov
                                                           : found->codec == Codec::Png;
    if (!fits) {
        throw RenderError(kExitUsage, std::string("codec ") + found->name + " does not fit a " + extension + " file");
    }
    output.codec = found->codec;
    return output;
}

std::unique_ptr<FrameSink> OpenFrameSink(const OutputFormat& output, uint32_t width, uint32_t height, Rational timeBase,
                                         Rational frameRate, AudioTrack* audio) {
    // Stale partial files are removed before either sink checks its destination or takes its lock.
    RemoveStalePartialFiles(output.path);
    if (output.container == Container::Png || output.container == Container::PngSequence) {
        return std::make_unique<PngSink>(output, width, height);
    }
    return std::make_unique<VideoSink>(output, width, height, timeBase, frameRate, audio);
}

}  // namespace render
