// Movie playback: FFmpeg demuxing and decoding on one worker thread per movie, handing pictures
// (32-bit BGRA at the movie's size) and 16-bit stereo sound to the frame loop through a locked
// queue and ring. The frame loop uploads the due picture to a texture and draws it.
#include "platform/KilnMovie.h"

#include "files/KilnFile.h"
#include "platform/Kiln.h"
#include "platform/KilnLog.h"
#include "platform/KilnMixer.h"
#include "platform/KilnTexture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KilnMedia {

namespace {

constexpr size_t kQueuedPictures = 6;                 // decoded ahead of the clock
constexpr size_t kRingFrames = kMovieAudioRate;       // one second of sound
constexpr int kMaxMovieSide = 4096;

struct Picture {
    std::vector<uint32_t> pixels;
    double time = 0;
    int index = 0;
};

struct Movie {
    bool used = false;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // What the resampler was set up for: every sound frame is checked against it, since a movie
    // may change its layout, rate or format part-way (two files joined end to end).
    AVChannelLayout resamplerLayout{};
    AVSampleFormat resamplerFormat = AV_SAMPLE_FMT_NONE;
    int resamplerRate = 0;
    bool soundRefused = false; // a sound layout the resampler refused was logged once
    int videoStream = -1, audioStream = -1;
    int width = 0, height = 0;
    double frameSeconds = 1.0 / 30;
    std::string tempPath; // a pack entry's copy, deleted on release

    // Shared with the worker.
    std::mutex lock;
    std::condition_variable room;
    std::deque<Picture> pictures;
    std::vector<int16_t> ring = std::vector<int16_t>(kRingFrames * 2);
    size_t ringStart = 0, ringCount = 0;
    bool decodeEnded = false;
    double lastTime = -1; // time of the last picture decoded
    std::atomic<bool> quit{false};
    std::atomic<bool> loop{false};
    std::thread worker;

    // Frame loop only. The sound goes on to the mixer through a ring of its own, on the stream
    // channel of this movie; the frame loop moves what the decoder made into it.
    KilnMixer::PcmRing mixRing{KilnMixer::kRate / 2};
    int channel = -1;
    bool playing = false;
    double clock = 0;
    int texture = -1;
    int current = -1;
};

Movie gMovies[kMaxMovies];

// Movie slots follow the audio media's: slot kFirstMovieSlot + i is movie i.
Movie* SlotOf(int slot)
{
    const int i = slot - kFirstMovieSlot;
    return i >= 0 && i < kMaxMovies && gMovies[i].used ? &gMovies[i] : nullptr;
}

void PushAudio(Movie& mv, const int16_t* samples, int frames)
{
    std::lock_guard<std::mutex> hold(mv.lock);
    for (int i = 0; i < frames; ++i) {
        if (mv.ringCount == kRingFrames) { // nobody reads: the oldest sound goes
            mv.ringStart = (mv.ringStart + 1) % kRingFrames;
            --mv.ringCount;
        }
        const size_t at = (mv.ringStart + mv.ringCount) % kRingFrames;
        mv.ring[at * 2] = samples[i * 2];
        mv.ring[at * 2 + 1] = samples[i * 2 + 1];
        ++mv.ringCount;
    }
}

// One decoded picture into the queue, waiting while the queue is full (the worker waits, never
// the frame loop). Every picture comes out at the movie's first size: a frame's own size and
// pixel format choose the scaler, since a movie may change them part-way; a frame that cannot be
// scaled is passed over. False once the movie is being released.
bool PushPicture(Movie& mv, const AVFrame* frame, double offset, int index)
{
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxMovieSide || frame->height > kMaxMovieSide ||
        format == AV_PIX_FMT_NONE)
        return true;
    mv.scaler = sws_getCachedContext(mv.scaler, frame->width, frame->height, format, mv.width, mv.height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!mv.scaler) return true;
    Picture p;
    p.pixels.resize(size_t(mv.width) * mv.height);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(p.pixels.data())};
    const int pitch[1] = {mv.width * 4};
    if (sws_scale(mv.scaler, frame->data, frame->linesize, 0, frame->height, planes, pitch) != mv.height) return true;
    const AVRational base = mv.format->streams[mv.videoStream]->time_base;
    const int64_t stamp = frame->best_effort_timestamp;
    p.time = offset + (stamp == AV_NOPTS_VALUE ? index * mv.frameSeconds : stamp * av_q2d(base));
    p.index = index;
    std::unique_lock<std::mutex> hold(mv.lock);
    mv.room.wait(hold, [&] { return mv.quit || mv.pictures.size() < kQueuedPictures; });
    if (mv.quit) return false;
    mv.lastTime = p.time;
    mv.pictures.push_back(std::move(p));
    return true;
}

// Converts the movie's sound to 16-bit stereo at kMovieAudioRate from the given layout, format
// and rate, replacing the converter set up before (whose held samples come out first).
bool SetUpResampler(Movie& mv, const AVChannelLayout& given, AVSampleFormat format, int rate)
{
    if (mv.resampler) {
        std::vector<int16_t> rest(size_t(4096) * 2);
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(rest.data())};
        const int got = swr_convert(mv.resampler, planes, 4096, nullptr, 0);
        if (got > 0) PushAudio(mv, rest.data(), got);
        swr_free(&mv.resampler);
    }
    av_channel_layout_uninit(&mv.resamplerLayout);
    mv.resamplerFormat = AV_SAMPLE_FMT_NONE;
    mv.resamplerRate = 0;
    if (given.nb_channels <= 0 || given.nb_channels > 64 || rate <= 0 || format == AV_SAMPLE_FMT_NONE)
        return false;
    AVChannelLayout layout{};
    // A layout that only counts its channels is taken in the usual order for that count.
    if (given.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&layout, given.nb_channels);
    else if (av_channel_layout_copy(&layout, &given) < 0) return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&mv.resampler, &stereo, AV_SAMPLE_FMT_S16, kMovieAudioRate, &layout, format, rate, 0,
                            nullptr) < 0 ||
        swr_init(mv.resampler) < 0) {
        swr_free(&mv.resampler);
        av_channel_layout_uninit(&layout);
        return false;
    }
    av_channel_layout_uninit(&layout);
    av_channel_layout_copy(&mv.resamplerLayout, &given);
    mv.resamplerFormat = format;
    mv.resamplerRate = rate;
    return true;
}

bool ResamplerFits(const Movie& mv, const AVFrame* frame)
{
    return mv.resampler && frame->sample_rate == mv.resamplerRate && frame->format == mv.resamplerFormat &&
           av_channel_layout_compare(&frame->ch_layout, &mv.resamplerLayout) == 0;
}

void ResampleAudio(Movie& mv, const AVFrame* frame)
{
    if (frame->nb_samples <= 0) return;
    if (!ResamplerFits(mv, frame) &&
        !SetUpResampler(mv, frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate)) {
        // Sound of a layout that cannot be converted is left out; the pictures go on.
        if (!mv.soundRefused)
            KilnLog::Warning("KilnMedia: a part of the movie's sound cannot be converted; it is left out");
        mv.soundRefused = true;
        return;
    }
    const int room = swr_get_out_samples(mv.resampler, frame->nb_samples);
    if (room <= 0) return;
    std::vector<int16_t> out(size_t(room) * 2);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int got = swr_convert(mv.resampler, planes, room, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got > 0) PushAudio(mv, out.data(), got);
}

// Takes every frame the decoder has ready; false when the movie is being released.
bool Drain(Movie& mv, AVCodecContext* codec, AVFrame* frame, double offset, int* pictureIndex)
{
    while (avcodec_receive_frame(codec, frame) == 0) {
        bool go = true;
        if (codec == mv.video) go = PushPicture(mv, frame, offset, (*pictureIndex)++);
        else ResampleAudio(mv, frame);
        av_frame_unref(frame);
        if (!go) return false;
    }
    return true;
}

void Decode(Movie* mv)
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double offset = 0;
    int index = 0;
    bool going = packet && frame;
    while (going && !mv->quit) {
        const int read = av_read_frame(mv->format, packet);
        if (read < 0) {
            // The end (or a damaged rest of the file): what the decoders still hold comes out.
            for (AVCodecContext* c : {mv->video, mv->audio})
                if (c && avcodec_send_packet(c, nullptr) == 0) going = going && Drain(*mv, c, frame, offset, &index);
            if (!going || !mv->loop || index == 0) break;
            offset = mv->lastTime + mv->frameSeconds;
            if (av_seek_frame(mv->format, mv->videoStream, 0, AVSEEK_FLAG_BACKWARD) < 0) break;
            for (AVCodecContext* c : {mv->video, mv->audio})
                if (c) avcodec_flush_buffers(c);
            continue;
        }
        AVCodecContext* c = packet->stream_index == mv->videoStream ? mv->video
                            : packet->stream_index == mv->audioStream ? mv->audio
                                                                       : nullptr;
        // A packet the decoder refuses is passed over; the movie goes on with the next.
        if (c && avcodec_send_packet(c, packet) == 0) going = Drain(*mv, c, frame, offset, &index);
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    std::lock_guard<std::mutex> hold(mv->lock);
    mv->decodeEnded = true;
}

AVCodecContext* OpenDecoder(AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    c->thread_count = 1;
    if (avcodec_parameters_to_context(c, stream->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

void StopSound(Movie& mv)
{
    if (mv.channel == -1) return;
    KilnMixer::Stop(mv.channel);
    mv.channel = -1;
    mv.mixRing.Reset();
}

// Moves the sound the decoder has made into the mixer's ring, as much as it has room for.
void FeedSound(Movie& mv)
{
    if (mv.channel == -1) return;
    int16_t block[2 * 1024];
    for (;;) {
        const uint32_t room = mv.mixRing.Space();
        if (room == 0) break;
        const int n = KilnMedia::ReadMovieAudio(kFirstMovieSlot + int(&mv - gMovies), block,
                                                int(room < 1024 ? room : 1024));
        if (n <= 0) break;
        mv.mixRing.Write(block, uint32_t(n));
    }
}

void Close(Movie& mv)
{
    StopSound(mv);
    if (mv.worker.joinable()) {
        // Set under the lock: the decoder tests quit and goes to sleep on the room as one step
        // under the same lock, so the wake-up cannot fall between the two and be lost (the
        // decoder would wait for room for ever while this waits for it).
        {
            std::lock_guard<std::mutex> hold(mv.lock);
            mv.quit = true;
        }
        mv.room.notify_all();
        mv.worker.join();
    }
    sws_freeContext(mv.scaler);
    swr_free(&mv.resampler);
    av_channel_layout_uninit(&mv.resamplerLayout);
    mv.resamplerFormat = AV_SAMPLE_FMT_NONE;
    mv.resamplerRate = 0;
    mv.soundRefused = false;
    avcodec_free_context(&mv.video);
    avcodec_free_context(&mv.audio);
    avformat_close_input(&mv.format);
    KilnTexture::Release(mv.texture);
    if (!mv.tempPath.empty()) unlink(mv.tempPath.c_str());
    mv.scaler = nullptr;
    mv.tempPath.clear();
    mv.pictures.clear();
    mv.ringStart = mv.ringCount = 0;
    mv.decodeEnded = false;
    mv.lastTime = -1;
    mv.quit = false;
    mv.loop = false;
    mv.playing = false;
    mv.clock = 0;
    mv.texture = -1;
    mv.current = -1;
    mv.videoStream = mv.audioStream = -1;
    mv.used = false;
}

// The movie's streams and converters; false (with the reason logged) when it cannot be shown.
bool OpenStreams(Movie& mv, const char* osPath, const char* name)
{
    // Only files are read: a movie's own contents (a playlist) cannot send FFmpeg elsewhere.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&mv.format, osPath, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        KilnLog::Error("KilnMedia: %s cannot be opened as a movie", name);
        return false;
    }
    if (avformat_find_stream_info(mv.format, nullptr) < 0) {
        KilnLog::Error("KilnMedia: %s: the movie's streams cannot be read", name);
        return false;
    }
    mv.videoStream = av_find_best_stream(mv.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (mv.videoStream < 0 || !(mv.video = OpenDecoder(mv.format->streams[mv.videoStream]))) {
        KilnLog::Error("KilnMedia: %s holds no picture stream that can be decoded", name);
        return false;
    }
    mv.width = mv.video->width;
    mv.height = mv.video->height;
    if (mv.width <= 0 || mv.height <= 0 || mv.width > kMaxMovieSide || mv.height > kMaxMovieSide ||
        mv.video->pix_fmt == AV_PIX_FMT_NONE) {
        KilnLog::Error("KilnMedia: %s: pictures of %d x %d cannot be shown", name, mv.width, mv.height);
        return false;
    }
    // The first size and format check that the pictures can be converted at all; each frame then
    // sets the scaler up for its own.
    mv.scaler = sws_getContext(mv.width, mv.height, mv.video->pix_fmt, mv.width, mv.height, AV_PIX_FMT_BGRA,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!mv.scaler) {
        KilnLog::Error("KilnMedia: %s: its pictures cannot be converted", name);
        return false;
    }
    const AVRational rate = av_guess_frame_rate(mv.format, mv.format->streams[mv.videoStream], nullptr);
    if (rate.num > 0 && rate.den > 0) mv.frameSeconds = av_q2d(av_inv_q(rate));

    // Sound is optional: a movie whose sound cannot be decoded plays silent.
    mv.audioStream = av_find_best_stream(mv.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (mv.audioStream >= 0 && (mv.audio = OpenDecoder(mv.format->streams[mv.audioStream]))) {
        if (!SetUpResampler(mv, mv.audio->ch_layout, mv.audio->sample_fmt, mv.audio->sample_rate)) {
            KilnLog::Error("KilnMedia: %s: its sound cannot be converted; it plays silent", name);
            avcodec_free_context(&mv.audio);
        }
    }
    if (!mv.audio) mv.audioStream = -1;
    return true;
}

// FFmpeg reads a name that starts with a word and a colon ("pipe:0", "concat:a|b") or with
// "subfile," as a protocol, not a file: it is only ever given an absolute path, whose first
// character is a slash, or else the file protocol's own form.
std::string FilePathForFfmpeg(const std::string& osPath)
{
    if (!osPath.empty() && osPath[0] == '/') return osPath;
    char folder[4096];
    if (getcwd(folder, sizeof folder) && folder[0] == '/') return std::string(folder) + "/" + osPath;
    return "file:" + osPath;
}

} // namespace

bool IsMovieSlot(int slot) { return SlotOf(slot) != nullptr; }

int CreateFromMovie(const char* name)
{
    if (!name || !*name || !KilnFile::IsSafeName(name)) {
        KilnLog::Error("KilnMedia: %s is no name inside the game's folder", name ? name : "(null)");
        return -1;
    }
    int slot = 0;
    while (slot < kMaxMovies && gMovies[slot].used) ++slot;
    if (slot == kMaxMovies) {
        KilnLog::Error("KilnMedia: no free movie slot for %s", name);
        return -1;
    }
    Movie& mv = gMovies[slot];
    std::string found, osPath;
    if (KilnFile::FindPlainFile(KilnFileMedia, &found, name)) {
        osPath = KilnFile::ToOsPath(found.c_str());
    } else if (KilnFile::ExtractToTemp(KilnFileMedia, name, &osPath)) {
        mv.tempPath = osPath;
    } else {
        KilnLog::Error("KilnMedia: %s is not there", name);
        return -1;
    }
    mv.used = true;
    if (!OpenStreams(mv, FilePathForFfmpeg(osPath).c_str(), name)) {
        Close(mv);
        return -1;
    }
    mv.worker = std::thread(Decode, &mv);
    return kFirstMovieSlot + slot;
}

bool PlayMovie(int slot, bool loop)
{
    Movie* mv = SlotOf(slot);
    if (!mv) return false;
    mv->loop = loop;
    mv->playing = true;
    if (mv->audioStream != -1 && mv->channel == -1) {
        mv->channel = KilnMixer::kStreamFirst + int(mv - gMovies);
        mv->mixRing.Reset();
        KilnMixer::StartRing(mv->channel, &mv->mixRing, 1.0f);
    }
    return true;
}

bool IsMoviePlaying(int slot)
{
    Movie* mv = SlotOf(slot);
    if (!mv || !mv->playing) return false;
    std::lock_guard<std::mutex> hold(mv->lock);
    if (!mv->decodeEnded || !mv->pictures.empty()) return true;
    // The last picture is shown for its own time; a movie that gave no picture has ended.
    return mv->lastTime >= 0 && mv->clock < mv->lastTime + mv->frameSeconds;
}

void StopMovie(int slot)
{
    if (Movie* mv = SlotOf(slot)) {
        mv->playing = false;
        StopSound(*mv);
    }
}

void ReleaseMovie(int slot)
{
    if (Movie* mv = SlotOf(slot)) Close(*mv);
}

void ReleaseMovies()
{
    for (int i = 0; i < kMaxMovies; ++i) ReleaseMovie(kFirstMovieSlot + i);
}

void Refresh(int slot, int draw)
{
    Movie* mv = SlotOf(slot);
    if (!mv || !mv->playing) return;
    mv->clock += Kiln::GetFrameTime();
    FeedSound(*mv);
    Picture due;
    bool have = false;
    {
        std::lock_guard<std::mutex> hold(mv->lock);
        while (!mv->pictures.empty() && mv->pictures.front().time <= mv->clock) {
            due = std::move(mv->pictures.front());
            mv->pictures.pop_front();
            have = true;
        }
    }
    if (have) {
        mv->room.notify_all();
        if (mv->texture == -1) mv->texture = KilnTexture::CreateFromPixels(due.pixels.data(), mv->width, mv->height, mv->width);
        else KilnTexture::UpdatePixels(mv->texture, 0, 0, mv->width, mv->height, due.pixels.data(), mv->width);
        mv->current = due.index;
    }
    if (draw && mv->texture != -1) {
        const RectF screen{0, 0, float(Kiln::GetScreenWidth()), float(Kiln::GetScreenHeight())};
        const RectF source{0, 0, float(mv->width), float(mv->height)};
        KilnTexture::SimpleDraw(mv->texture, &screen, &source, 0xFFFFFFFF);
    }
}

int ReadMovieAudio(int slot, int16_t* out, int frames)
{
    Movie* mv = SlotOf(slot);
    if (!mv || !out || frames <= 0) return 0;
    std::lock_guard<std::mutex> hold(mv->lock);
    const int n = frames < int(mv->ringCount) ? frames : int(mv->ringCount);
    for (int i = 0; i < n; ++i) {
        const size_t at = (mv->ringStart + i) % kRingFrames;
        out[i * 2] = mv->ring[at * 2];
        out[i * 2 + 1] = mv->ring[at * 2 + 1];
    }
    mv->ringStart = (mv->ringStart + n) % kRingFrames;
    mv->ringCount -= n;
    return n;
}

int CurrentPicture(int slot)
{
    const Movie* mv = SlotOf(slot);
    return mv ? mv->current : -1;
}

int MovieTexture(int slot)
{
    const Movie* mv = SlotOf(slot);
    return mv ? mv->texture : -1;
}

} // namespace KilnMedia
