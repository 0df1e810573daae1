/*
 * Encodes 16 kHz mono 16-bit samples as stereo AAC with libavcodec and writes them through
 * libavformat using the muxer named by the caller. The steps run in a fixed order: create the
 * output context, open the encoder, copy its parameters to the stream, open the file and write the
 * header. Then it sends one encoder-sized frame at a time, draining packets after each frame, and
 * finally flushes the encoder and writes the trailer. Every FFmpeg call that returns a status goes
 * through check, which throws std::runtime_error when the status is negative.
 */
#include "aac_writer.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace qserver::test {

void writeAac(const std::vector<int16_t> &mono16k, const std::filesystem::path &path, const char *muxer)
{
    // Negative FFmpeg return codes become an exception that names the step and gives the code. A
    // zero or positive result passes through untouched.
    auto check = [](int rc, const char *what) {
        if (rc < 0)
            throw std::runtime_error(std::string("writeAac: ") + what + " failed (" + std::to_string(rc) + ")");
    };
    AVFormatContext *oc = nullptr;
    check(avformat_alloc_output_context2(&oc, nullptr, muxer, path.c_str()), "output context");
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        throw std::runtime_error("writeAac: no AAC encoder");
    AVStream *st = avformat_new_stream(oc, nullptr);
    AVCodecContext *c = avcodec_alloc_context3(codec);
    // The encoder is given planar float samples, one plane per channel, so the mono input is
    // copied into both planes further down.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = 16000;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&c->ch_layout, &stereo);
    c->bit_rate = 64000;
    // With a 1/16000 time base each pts tick is one input sample, so the sample offset pos can be
    // used directly as the frame's pts.
    c->time_base = {1, 16000};
    // This flag has to be set before avcodec_open2, because containers that carry codec headers
    // globally (such as MP4) read them from the encoder's extradata.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(c, codec, nullptr), "encoder");
    // This has to come after the encoder is opened, so that the stream parameters receive the
    // extradata and frame size that opening produced.
    check(avcodec_parameters_from_context(st->codecpar, c), "parameters");
    st->time_base = c->time_base;
    check(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
    check(avformat_write_header(oc, nullptr), "header");

    AVPacket *pkt = av_packet_alloc();
    // Pulls every packet that is ready. EAGAIN means the encoder needs more input and EOF means it
    // has been flushed. Timestamps are rescaled because the muxer may have changed st->time_base
    // while writing the header.
    auto drain = [&]() {
        for (;;) {
            const int rc = avcodec_receive_packet(c, pkt);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            check(rc, "encoding");
            av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            check(av_interleaved_write_frame(oc, pkt), "writing");
        }
    };
    AVFrame *frame = av_frame_alloc();
    // pos advances one encoder frame at a time. For example, 2500 samples with a 1024-sample frame
    // give frames at 0, 1024 and 2048, and the last frame has 452 real samples followed by 572
    // zeros.
    for (std::size_t pos = 0; pos < mono16k.size(); pos += static_cast<std::size_t>(c->frame_size)) {
        frame->nb_samples = c->frame_size;
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        check(av_frame_get_buffer(frame, 0), "frame");
        for (int ch = 0; ch < 2; ++ch) {
            auto *plane = reinterpret_cast<float *>(frame->data[ch]);
            for (int i = 0; i < c->frame_size; ++i) {
                const std::size_t at = pos + static_cast<std::size_t>(i);
                // Dividing by 32768 maps int16 into [-1, 1): -32768 becomes -1.0. Positions past
                // the end of the input are padded with silence.
                plane[i] = at < mono16k.size() ? static_cast<float>(mono16k[at]) / 32768.0f : 0.0f;
            }
        }
        frame->pts = static_cast<int64_t>(pos);
        check(avcodec_send_frame(c, frame), "sending");
        // The buffers are released here so that av_frame_get_buffer can allocate fresh ones on the
        // next pass.
        av_frame_unref(frame);
        drain();
    }
    // A null frame puts the encoder into draining mode, so the drain call that follows collects
    // the frames it still holds until it reports EOF.
    check(avcodec_send_frame(c, nullptr), "flushing");
    drain();
    check(av_write_trailer(oc), "trailer");
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
}

} // namespace qserver::test
