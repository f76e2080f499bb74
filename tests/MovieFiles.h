// Test movies made by the ffmpeg tool: a second each of red, green and blue at 25 pictures a
// second, 64 x 48, with a 440 Hz tone, as MPEG-4 video and AAC sound in an MP4 file (whose index
// sits at the end, so a file cut short cannot be opened); and movies joined from parts that
// differ in picture size or sound layout.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

namespace testfiles {

inline bool MakeColourMovie(const std::string& path)
{
    const std::string command =
        "ffmpeg -y -v error "
        "-f lavfi -i color=c=0xFF0000:s=64x48:r=25:d=1 -f lavfi -i color=c=0x00FF00:s=64x48:r=25:d=1 "
        "-f lavfi -i color=c=0x0000FF:s=64x48:r=25:d=1 -f lavfi -i sine=frequency=440:duration=3 "
        "-filter_complex '[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]' -map '[v]' -map 3:a "
        "-c:v mpeg4 -q:v 2 -pix_fmt yuv420p -c:a aac '" + path + "'";
    return std::system(command.c_str()) == 0;
}

// One part of a joined movie: a colour at a size with a tone on so many channels.
struct MoviePart {
    const char* colour; // 0xRRGGBB for ffmpeg's colour source
    int width, height;
    int tone;           // Hz
    int channels;
    double seconds;
};

// MPEG program streams made part by part (MPEG-1 video, MP2 sound, 25 pictures a second) and
// joined end to end with cat, as an author might join two clips: the joined movie changes its
// picture size or its sound layout where the second part begins.
template <typename Parts>
inline bool MakeJoinedMovie(const std::string& path, const Parts& parts)
{
    std::string join = "cat";
    int n = 0;
    for (const MoviePart& p : parts) {
        const std::string part = path + ".part" + std::to_string(n++) + ".mpg";
        const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
        const std::string seconds = std::to_string(p.seconds);
        const std::string command = "ffmpeg -y -v error -f lavfi -i color=c=" + std::string(p.colour) + ":s=" + size +
                                    ":r=25:d=" + seconds + " -f lavfi -i sine=frequency=" + std::to_string(p.tone) +
                                    ":duration=" + seconds + ":sample_rate=44100 -ac " + std::to_string(p.channels) +
                                    " -c:v mpeg1video -q:v 2 -c:a mp2 -b:a 192k -f mpeg '" + part + "'";
        if (std::system(command.c_str()) != 0) return false;
        join += " '" + part + "'";
    }
    join += " > '" + path + "'";
    return std::system(join.c_str()) == 0;
}

// Which of the movie's colours an 0xRRGGBB pixel shows: 0 red, 1 green, 2 blue, -1 none.
inline int MovieColourOf(uint32_t rgb)
{
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    if (r > 180 && g < 80 && b < 80) return 0;
    if (g > 180 && r < 80 && b < 80) return 1;
    if (b > 180 && r < 80 && g < 80) return 2;
    return -1;
}

} // namespace testfiles
