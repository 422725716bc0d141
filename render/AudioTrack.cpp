#include "AudioTrack.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

#include "RenderError.h"

namespace render {
namespace {

// Samples per encoded frame for codecs that take any count (PCM).
constexpr int kPcmFrameSamples = 1024;
// Timestamps closer than this to where the samples before them end are taken
// as continuous: containers round them. A larger jump is a gap (filled with
// silence, so what follows stays in sync) or an overlap (dropped).
constexpr double kContinuitySec = 0.01;
// AAC's rate per channel: transparent for most material, and never below what
// a stereo pair needs.
constexpr int64_t kAacBitsPerSecPerChannel = 96000;
constexpr int64_t kAacMaxBitsPerSec = 512000;
// How far before the earliest time an output may start the sound's packets
// are kept: more than any decoder's overlap between frames.
constexpr double kDecoderLeadSec = 1.0;

bool IsPcm(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_PCM_F64BE:
        case AV_CODEC_ID_PCM_U8: return true;
        default: return false;
    }
}

// The input's codec where the container takes it and this FFmpeg encodes it
// here, else AAC for MP4 and PCM for QuickTime.
AVCodecID OutputCodec(const AVCodecContext& decoder, const AVOutputFormat& container) {
    const bool mp4 = std::string(container.name) == "mp4";
    const AVCodecID in = decoder.codec_id;
    const bool takes =
        avformat_query_codec(&container, in, FF_COMPLIANCE_NORMAL) == 1 && avcodec_find_encoder(in) != nullptr;
    if (takes && (in == AV_CODEC_ID_AAC || (!mp4 && IsPcm(in)))) return in;
    if (mp4) return AV_CODEC_ID_AAC;
    return decoder.bits_per_raw_sample > 16 ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S16LE;
}

int PickSampleRate(const AVCodec& encoder, int wanted) {
    if (encoder.supported_samplerates == nullptr) return wanted;
    int best = 0;
    for (const int* rate = encoder.supported_samplerates; *rate != 0; ++rate) {
        if (*rate == wanted) return wanted;
        // Otherwise the lowest rate above the input's, so nothing audible is lost.
        if (*rate > wanted && (best == 0 || *rate < best)) best = *rate;
    }
    return best != 0 ? best : encoder.supported_samplerates[0];
}

void PickLayout(const AVCodec& encoder, const AVChannelLayout& in, AVChannelLayout& out) {
    AVChannelLayout wanted;
    if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&wanted, in.nb_channels);
    } else {
        av_channel_layout_copy(&wanted, &in);
    }
    bool supported = encoder.ch_layouts == nullptr;
    for (const AVChannelLayout* l = encoder.ch_layouts; l != nullptr && l->nb_channels != 0; ++l) {
        supported = supported || av_channel_layout_compare(l, &wanted) == 0;
    }
    if (supported) {
        av_channel_layout_copy(&out, &wanted);
    } else {
        // Layouts the encoder cannot take are mixed down to stereo.
        av_channel_layout_default(&out, std::min(in.nb_channels, 2));
    }
    av_channel_layout_uninit(&wanted);
}

}  // namespace

AudioTrack::AudioTrack(const std::string& path, const AVStream& stream, ReadMore readMore)
    : path_(path), readMore_(std::move(readMore)) {
    const AVStream* st = &stream;
    streamTimeBase_ = av_q2d(st->time_base);
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (decoder == nullptr) FailInput("has sound in a codec this FFmpeg cannot decode");
    decoder_.reset(avcodec_alloc_context3(decoder));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), st->codecpar) < 0) {
        FailInput("has sound that cannot be decoded");
    }
    decoder_->pkt_timebase = st->time_base;
    if (const int r = avcodec_open2(decoder_.get(), decoder, nullptr); r < 0) {
        FailInput("has sound that cannot be decoded: " + AvErrorText(r));
    }
    if (decoder_->sample_rate <= 0 || decoder_->ch_layout.nb_channels <= 0) {
        FailInput("has sound without a rate or channels");
    }
    packet_.reset(av_packet_alloc());
    decoded_.reset(av_frame_alloc());
    converted_.reset(av_frame_alloc());
    encoded_.reset(av_frame_alloc());
    if (!packet_ || !decoded_ || !converted_ || !encoded_) FailInput("has sound that cannot be decoded: out of memory");
}

AudioTrack::~AudioTrack() {
    swr_free(&swr_);
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
}

void AudioTrack::FailInput(const std::string& what) const {
    throw RenderError(kExitInput, "input " + Quoted(path_) + " " + what + "; --no-audio renders without it");
}

void AudioTrack::Fail(const std::string& what) const {
    throw RenderError(kExitOutput, "output " + Quoted(outputPath_) + " " + what);
}

std::string AudioTrack::CodecName() const { return encoder_ ? encoder_->codec->name : ""; }

void AudioTrack::Feed(const AVPacket& packet) {
    PacketPtr copy(av_packet_clone(&packet));
    if (!copy) FailInput("has sound that cannot be decoded: out of memory");
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(copy));
}

void AudioTrack::EndOfInput() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    inputEnded_ = true;
}

void AudioTrack::DropBefore(double containerSec) {
    // The decoder's overlap reaches back a frame or two: what lies just
    // before the cut stays, so the first kept samples decode whole.
    const double before = containerSec - kDecoderLeadSec;
    std::lock_guard<std::mutex> lock(queueMutex_);
    while (!queue_.empty()) {
        const AVPacket& p = *queue_.front();
        if (p.pts == AV_NOPTS_VALUE || (p.pts + p.duration) * streamTimeBase_ >= before) break;
        queue_.pop_front();
    }
}

void AudioTrack::SetOrigin(double containerSec) { originSec_ = containerSec; }

void AudioTrack::AddStream(AVFormatContext& muxer, const std::string& outputPath) {
    outputPath_ = outputPath;
    const AVCodecID id = OutputCodec(*decoder_, *muxer.oformat);
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (encoder == nullptr) {
        Fail(std::string("cannot take the input's sound: this FFmpeg has no ") + avcodec_get_name(id) +
             " encoder; --no-audio renders without it");
    }
    encoder_.reset(avcodec_alloc_context3(encoder));
    out_ = avformat_new_stream(&muxer, nullptr);
    if (!encoder_ || out_ == nullptr) Fail("cannot be written: out of memory");
    encoder_->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : decoder_->sample_fmt;
    encoder_->sample_rate = PickSampleRate(*encoder, decoder_->sample_rate);
    PickLayout(*encoder, decoder_->ch_layout, encoder_->ch_layout);
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    if (id == AV_CODEC_ID_AAC) {
        encoder_->bit_rate = std::min(kAacMaxBitsPerSec, kAacBitsPerSecPerChannel * encoder_->ch_layout.nb_channels);
    }
    if (muxer.oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int r = avcodec_open2(encoder_.get(), encoder, nullptr); r < 0) {
        Fail(std::string("cannot start the ") + encoder->name + " encoder for the sound: " + AvErrorText(r) +
             "; --no-audio renders without it");
    }
    avcodec_parameters_from_context(out_->codecpar, encoder_.get());
    out_->time_base = encoder_->time_base;
    muxer_ = &muxer;

    if (encoder_->frame_size > 0 && !(encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        frameSize_ = encoder_->frame_size;
    } else {
        frameSize_ = kPcmFrameSamples;
    }
    fifo_ = av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, frameSize_ * 4);
    encoded_->format = encoder_->sample_fmt;
    encoded_->nb_samples = frameSize_;
    encoded_->sample_rate = encoder_->sample_rate;
    if (fifo_ == nullptr || av_channel_layout_copy(&encoded_->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(encoded_.get(), 0) < 0) {
        Fail("cannot be written: out of memory");
    }
}

// Decodes the next frame and appends it; false when no more sound is at hand.
// Without `mayRead` only what the decoding thread has handed over is used, so
// the sound may stop short for now (ended_ stays false) and go on later.
bool AudioTrack::DecodeSome(bool mayRead) {
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), decoded_.get());
        if (received == 0) {
            Append(*decoded_);
            av_frame_unref(decoded_.get());
            return true;
        }
        if (received == AVERROR_EOF || draining_) {
            ended_ = true;
            return false;
        }
        if (!NextPacket(mayRead)) {
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                if (!inputEnded_) return false;
            }
            draining_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        // A broken packet is skipped (any other result than EAGAIN): the
        // timestamps of the next frame keep the sync.
        avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
}

// The next packet handed over into packet_; with `mayRead`, read on while none is.
bool AudioTrack::NextPacket(bool mayRead) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (!queue_.empty()) {
                av_packet_move_ref(packet_.get(), queue_.front().get());
                queue_.pop_front();
                return true;
            }
            if (inputEnded_) return false;
        }
        if (!mayRead || !readMore_ || !readMore_()) {
            if (mayRead) EndOfInput();
            return false;
        }
    }
}

void AudioTrack::Append(AVFrame& decoded) {
    const int rate = encoder_->sample_rate;
    if (swr_ == nullptr || decoded.format != swrFormat_ || decoded.sample_rate != swrRate_ ||
        decoded.ch_layout.nb_channels != swrChannels_) {
        swr_free(&swr_);
        AVChannelLayout inLayout;
        if (decoded.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&inLayout, decoded.ch_layout.nb_channels);
        } else {
            av_channel_layout_copy(&inLayout, &decoded.ch_layout);
        }
        const int r = swr_alloc_set_opts2(&swr_, &encoder_->ch_layout, encoder_->sample_fmt, rate, &inLayout,
                                          static_cast<AVSampleFormat>(decoded.format), decoded.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (r < 0 || swr_init(swr_) < 0) FailInput("has sound that cannot be converted for the encoder");
        swrFormat_ = decoded.format;
        swrRate_ = decoded.sample_rate;
        swrChannels_ = decoded.ch_layout.nb_channels;
    }

    // Where this frame belongs, from its timestamp when it has one.
    if (decoded.best_effort_timestamp != AV_NOPTS_VALUE) {
        const double sec = decoded.best_effort_timestamp * streamTimeBase_ - originSec_;
        const int64_t at = std::llround(sec * rate);
        if (!positioned_) {
            nextSample_ = at;
            positioned_ = true;
        } else if (std::abs(at - nextSample_) > kContinuitySec * rate) {
            if (at > nextSample_ && started_) AppendSilence(at - nextSample_);
            nextSample_ = at;
        }
    }
    positioned_ = true;

    const int capacity = swr_get_out_samples(swr_, decoded.nb_samples);
    if (capacity > converted_->nb_samples || converted_->format != encoder_->sample_fmt) {
        av_frame_unref(converted_.get());
        converted_->format = encoder_->sample_fmt;
        converted_->nb_samples = std::max(capacity, frameSize_);
        if (av_channel_layout_copy(&converted_->ch_layout, &encoder_->ch_layout) < 0 ||
            av_frame_get_buffer(converted_.get(), 0) < 0) {
            Fail("cannot be written: out of memory");
        }
    }
    const int count = swr_convert(swr_, converted_->extended_data, converted_->nb_samples,
                                  const_cast<const uint8_t**>(decoded.extended_data), decoded.nb_samples);
    if (count < 0) FailInput("has sound that cannot be converted for the encoder");
    // Samples before output time 0, or where samples were already kept, are dropped.
    const int64_t keepFrom = started_ ? fifoStart_ + av_audio_fifo_size(fifo_) : 0;
    const int skip = static_cast<int>(std::clamp<int64_t>(keepFrom - nextSample_, 0, count));
    if (skip < count) {
        if (!started_) fifoStart_ = nextSample_ + skip;
        started_ = true;
        AppendConverted(skip, count - skip);
    }
    nextSample_ += count;
}

void AudioTrack::AppendConverted(int offset, int count) {
    const int channels = encoder_->ch_layout.nb_channels;
    const int bytes = av_get_bytes_per_sample(encoder_->sample_fmt);
    const bool planar = av_sample_fmt_is_planar(encoder_->sample_fmt) != 0;
    uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    for (int p = 0; p < (planar ? channels : 1) && p < AV_NUM_DATA_POINTERS; ++p) {
        planes[p] = converted_->extended_data[p] + static_cast<size_t>(offset) * bytes * (planar ? 1 : channels);
    }
    if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), count) < count) {
        Fail("cannot be written: out of memory");
    }
}

void AudioTrack::AppendSilence(int64_t count) {
    while (count > 0) {
        const int chunk = static_cast<int>(std::min<int64_t>(count, frameSize_));
        // The encoder may still hold the buffer; a copy is made for it then.
        encoded_->nb_samples = frameSize_;
        if (av_frame_make_writable(encoded_.get()) < 0) Fail("cannot be written: out of memory");
        av_samples_set_silence(encoded_->extended_data, 0, chunk, encoder_->ch_layout.nb_channels,
                               encoder_->sample_fmt);
        if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(encoded_->extended_data), chunk) < chunk) {
            Fail("cannot be written: out of memory");
        }
        count -= chunk;
    }
}

void AudioTrack::WriteUntil(double outSec) {
    const int64_t until = std::llround(outSec * encoder_->sample_rate);
    // A frame's worth ahead, so every whole frame before `until` is in the FIFO.
    while (!ended_ && (!started_ || nextSample_ < until + frameSize_) && DecodeSome(false)) {}
    if (!started_) return;
    const int64_t whole = std::max<int64_t>(0, until - fifoStart_) / frameSize_ * frameSize_;
    EncodeFromFifo(std::min<int64_t>(whole, av_audio_fifo_size(fifo_) / frameSize_ * frameSize_));
}

void AudioTrack::Finish(double endSec) {
    const int64_t end = std::llround(endSec * encoder_->sample_rate);
    while (!ended_ && (!started_ || nextSample_ < end) && DecodeSome(true)) {}
    if (started_ && swr_ != nullptr && swrRate_ != encoder_->sample_rate) {
        // What the resampler still holds.
        const int count = swr_convert(swr_, converted_->extended_data, converted_->nb_samples, nullptr, 0);
        if (count > 0) AppendConverted(0, count);
    }
    if (started_) EncodeFromFifo(std::clamp<int64_t>(end - fifoStart_, 0, av_audio_fifo_size(fifo_)));
    Send(nullptr);
}

// `count` samples from the FIFO, in frames of the encoder's size (the last may be shorter).
void AudioTrack::EncodeFromFifo(int64_t count) {
    while (count > 0) {
        const int chunk = static_cast<int>(std::min<int64_t>(count, frameSize_));
        encoded_->nb_samples = frameSize_;
        if (av_frame_make_writable(encoded_.get()) < 0) Fail("cannot be written: out of memory");
        encoded_->nb_samples = chunk;
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(encoded_->extended_data), chunk);
        encoded_->pts = fifoStart_;
        fifoStart_ += chunk;
        count -= chunk;
        Send(encoded_.get());
    }
}

// One frame to the encoder (null flushes it), and every packet it gives back to the muxer.
void AudioTrack::Send(const AVFrame* frame) {
    if (const int r = avcodec_send_frame(encoder_.get(), frame); r < 0) {
        Fail(std::string("cannot encode the sound with ") + encoder_->codec->name + ": " + AvErrorText(r));
    }
    for (;;) {
        const int r = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) Fail(std::string("cannot encode the sound with ") + encoder_->codec->name + ": " + AvErrorText(r));
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, out_->time_base);
        packet_->stream_index = out_->index;
        if (const int w = av_interleaved_write_frame(muxer_, packet_.get()); w < 0) {
            Fail("cannot be written: " + AvErrorText(w));
        }
    }
}

}  // namespace render
