// Sound fixtures made by the tests themselves: tones as PCM, WAVE files of any layout, Ogg
// Vorbis files encoded with libvorbisenc, MP3 files encoded with the lame command, and the
// measures the tests read recordings with (level of a tone at a place, where a tone starts).
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include "tests/TestFiles.h"

namespace soundfix {

// Interleaved 16-bit frames of a sine of freq Hz (every channel the same).
inline std::vector<int16_t> Tone(double freq, int rate, double seconds, int channels, double amplitude)
{
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c) pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(std::lround(v));
    }
    return pcm;
}

inline void Put16(std::string& s, uint16_t v) { s.push_back(char(v & 0xFF)); s.push_back(char(v >> 8)); }
inline void Put32(std::string& s, uint32_t v)
{
    Put16(s, static_cast<uint16_t>(v & 0xFFFF));
    Put16(s, static_cast<uint16_t>(v >> 16));
}

// A WAVE file: the format chunk's fields as given and the data bytes as given.
inline std::string Wave(int format, int channels, int rate, int bits, const std::string& data, int blockAlign = -1)
{
    if (blockAlign < 0) blockAlign = channels * bits / 8;
    std::string s = "RIFF";
    Put32(s, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size() + (data.size() & 1)));
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, static_cast<uint16_t>(format));
    Put16(s, static_cast<uint16_t>(channels));
    Put32(s, static_cast<uint32_t>(rate));
    Put32(s, static_cast<uint32_t>(rate * blockAlign));
    Put16(s, static_cast<uint16_t>(blockAlign));
    Put16(s, static_cast<uint16_t>(bits));
    s += "data";
    Put32(s, static_cast<uint32_t>(data.size()));
    s += data;
    if (data.size() & 1) s.push_back(0);
    return s;
}

inline std::string Bytes16(const std::vector<int16_t>& pcm)
{
    return std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
}

inline std::string Wave16(const std::vector<int16_t>& pcm, int rate, int channels)
{
    return Wave(1, channels, rate, 16, Bytes16(pcm));
}

// An Ogg Vorbis file of the PCM (quality 0.4).
inline std::string Ogg(const std::vector<int16_t>& pcm, int rate, int channels)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) return {};
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    std::string out;
    ogg_page og;
    ogg_packet header, comments, codes;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codes);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codes);
    while (ogg_stream_flush(&os, &og)) {
        out.append(reinterpret_cast<char*>(og.header), static_cast<size_t>(og.header_len));
        out.append(reinterpret_cast<char*>(og.body), static_cast<size_t>(og.body_len));
    }
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min<size_t>(1024, frames - at);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) buffer[c][i] = pcm[(at + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    out.append(reinterpret_cast<char*>(og.header), static_cast<size_t>(og.header_len));
                    out.append(reinterpret_cast<char*>(og.body), static_cast<size_t>(og.body_len));
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// An MP3 file of the PCM, made by the lame command (empty when it cannot run).
inline std::string Mp3(const std::vector<int16_t>& pcm, int rate, int channels)
{
    char folder[] = "/tmp/sable-mp3XXXXXX";
    if (!mkdtemp(folder)) return {};
    const std::string in = std::string(folder) + "/in.wav", out = std::string(folder) + "/out.mp3";
    testfiles::WriteFile(in, Wave16(pcm, rate, channels));
    const std::string command = "lame --quiet --noreplaygain -b 128 '" + in + "' '" + out + "'";
    std::string mp3;
    if (std::system(command.c_str()) == 0) mp3 = testfiles::ReadFile(out);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    return mp3;
}

// Level (amplitude of a sine) of freq Hz in frames [from, from + count) of the left channel of
// stereo 16-bit frames, by correlation with a sine and a cosine.
inline double LevelOf(const int16_t* stereo, size_t from, size_t count, double freq, int rate = 44100)
{
    double s = 0, c = 0;
    for (size_t i = 0; i < count; ++i) {
        const double v = stereo[(from + i) * 2];
        const double t = 2 * M_PI * freq * static_cast<double>(from + i) / rate;
        s += v * std::sin(t);
        c += v * std::cos(t);
    }
    return 2.0 * std::sqrt(s * s + c * c) / static_cast<double>(count);
}

// The first frame from which windows of 1/50 s hold freq at above threshold, or -1.
inline long OnsetOf(const std::vector<int16_t>& stereo, double freq, double threshold, int rate = 44100)
{
    const size_t window = static_cast<size_t>(rate / 50);
    const size_t frames = stereo.size() / 2;
    for (size_t at = 0; at + window <= frames; at += window / 4)
        if (LevelOf(stereo.data(), at, window, freq, rate) > threshold) return static_cast<long>(at);
    return -1;
}

} // namespace soundfix
