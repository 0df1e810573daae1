/*
 * Decodes an audio file with FFmpeg into 16 kHz mono signed 16-bit samples, and reads a file's
 * duration. decodeToMono16k opens the input, picks the best audio stream and opens its decoder,
 * then sends each packet of that stream to the decoder and drains the frames it returns; each
 * frame passes through a resampler that is created from the first frame. At end of file the
 * decoder is flushed with a null packet and the resampler with null input. Every FFmpeg object is
 * owned by a unique_ptr with a matching deleter, so the exceptions thrown by fail release them.
 */
#include "audio_decoder.h"

#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace qserver {
namespace {

constexpr int kRate = 16000;

std::string avError(int code)
{
    // Zero-filled so the buffer holds a terminated string even if nothing is written.
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

[[noreturn]] void fail(const std::filesystem::path &audio, const std::string &what, int code = 0)
{
    std::string msg = "cannot decode " + audio.string() + ": " + what;
    // Only negative codes are FFmpeg errors; the default 0 adds no detail.
    if (code < 0)
        msg += " (" + avError(code) + ")";
    throw std::runtime_error(msg);
}

struct FormatCloser {
    // These free functions take the address of the pointer, so each deleter passes the address of
    // its own copy.
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct SwrFreer {
    void operator()(SwrContext *s) const { swr_free(&s); }
};

// FFmpeg writes warnings about every odd packet to stderr; the errors that matter come
// back as return codes and end up in our exceptions.
void quietLibraries()
{
    // A function-local static is initialised once even with concurrent callers; the log level is
    // process-wide.
    static const bool once = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

std::unique_ptr<AVFormatContext, FormatCloser> openInput(const std::filesystem::path &audio)
{
    AVFormatContext *raw = nullptr;
    // On failure FFmpeg frees the context and raw stays null, so it is wrapped only after success.
    int rc = avformat_open_input(&raw, audio.c_str(), nullptr, nullptr);
    if (rc < 0)
        fail(audio, "cannot open the file", rc);
    std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
    // Reads the start of the stream to fill in codec parameters and the duration used by
    // probeDurationMs.
    rc = avformat_find_stream_info(fmt.get(), nullptr);
    if (rc < 0)
        fail(audio, "cannot read the stream information", rc);
    return fmt;
}

} // namespace

std::vector<int16_t> decodeToMono16k(const std::filesystem::path &audio)
{
    quietLibraries();
    auto fmt = openInput(audio);
    const AVCodec *codec = nullptr;
    // Returns the stream index or a negative error code, which fail then reports.
    const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        fail(audio, "no decodable audio stream", stream);

    std::unique_ptr<AVCodecContext, CodecFreer> dec(avcodec_alloc_context3(codec));
    if (!dec)
        fail(audio, "out of memory");
    // Copies the stream's sample rate, format and layout into the decoder before it is opened.
    int rc = avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar);
    if (rc < 0)
        fail(audio, "bad codec parameters", rc);
    rc = avcodec_open2(dec.get(), codec, nullptr);
    if (rc < 0)
        fail(audio, "cannot open the decoder", rc);

    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!frame || !packet)
        fail(audio, "out of memory");

    std::unique_ptr<SwrContext, SwrFreer> swr;
    std::vector<int16_t> out;

    // The resampler is set up from the first decoded frame: some decoders (raw AAC/ADTS)
    // only know their channel layout and sample format once they have decoded something.
    auto convert = [&](const AVFrame *f) {
        if (!swr) {
            AVChannelLayout inLayout;
            // An unknown layout becomes the default layout for its channel count, or mono when
            // even the count is unknown.
            if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0)
                av_channel_layout_default(&inLayout, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : 1);
            else if (av_channel_layout_copy(&inLayout, &f->ch_layout) < 0)
                fail(audio, "bad channel layout");
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            SwrContext *s = nullptr;
            int r = swr_alloc_set_opts2(&s, &mono, AV_SAMPLE_FMT_S16, kRate, &inLayout,
                                        static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            // The resampler keeps its own copy of the layout, so the local one is released here,
            // before any failure can be thrown.
            av_channel_layout_uninit(&inLayout);
            if (r < 0 || !s)
                fail(audio, "cannot set up the resampler", r);
            // Owned before swr_init so that a failed init still frees it.
            swr.reset(s);
            r = swr_init(s);
            if (r < 0)
                fail(audio, "cannot set up the resampler", r);
        }
        // Upper bound of output for this input plus what the resampler holds: 1024 samples at 44.1
        // kHz give about 372 plus any delay; a null frame asks for what is buffered.
        const int room = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0);
        if (room <= 0)
            return;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(room));
        // Output is mono 16-bit, so one output sample is one int16 in the vector.
        uint8_t *dst = reinterpret_cast<uint8_t *>(out.data() + at);
        const int got = f ? swr_convert(swr.get(), &dst, room, const_cast<const uint8_t **>(f->extended_data), f->nb_samples)
                          : swr_convert(swr.get(), &dst, room, nullptr, 0);
        if (got < 0)
            fail(audio, "resampling failed", got);
        // Shrinks to the samples actually written.
        out.resize(at + static_cast<size_t>(got));
    };

    auto drain = [&]() {
        for (;;) {
            int r = avcodec_receive_frame(dec.get(), frame.get());
            // EAGAIN means the decoder needs another packet; EOF comes only after the null-packet
            // flush.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                fail(audio, "decoding failed", r);
            convert(frame.get());
            // Unreferenced so the same frame can be reused on the next receive.
            av_frame_unref(frame.get());
        }
    };

    int corrupt = 0;
    while ((rc = av_read_frame(fmt.get(), packet.get())) >= 0) {
        if (packet->stream_index == stream) {
            int r = avcodec_send_packet(dec.get(), packet.get());
            // A damaged packet in the middle of a long recording should not lose the whole
            // file; only a file that yields nothing decodable fails below.
            if (r < 0 && r != AVERROR(EAGAIN))
                ++corrupt;
            else
                drain();
        }
        // Packets of other streams are released unread.
        av_packet_unref(packet.get());
    }
    // av_read_frame ends with AVERROR_EOF on a complete read; any other code is a read error.
    if (rc != AVERROR_EOF)
        fail(audio, "reading failed", rc);
    // A null packet switches the decoder into draining, so the drain below collects its last
    // frames.
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    // convert reads the frame's layout when it creates the resampler, so it is flushed only if a
    // frame already created it.
    if (swr)
        convert(nullptr);
    if (out.empty())
        fail(audio, corrupt ? "no packet could be decoded" : "the file holds no audio samples");
    return out;
}

double probeDurationMs(const std::filesystem::path &audio)
{
    quietLibraries();
    auto fmt = openInput(audio);
    // Container duration is in AV_TIME_BASE units (microseconds): 2500000 gives 2500 ms.
    if (fmt->duration > 0 && fmt->duration != AV_NOPTS_VALUE)
        return static_cast<double>(fmt->duration) * 1000.0 / AV_TIME_BASE;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream *s = fmt->streams[i];
        // Stream duration is in its own time base: 44100 ticks of 1/44100 s give 1000 ms.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && s->duration > 0 && s->duration != AV_NOPTS_VALUE)
            return static_cast<double>(s->duration) * av_q2d(s->time_base) * 1000.0;
    }
    // No known duration in the container or in any audio stream gives 0.
    return 0;
}

} // namespace qserver
