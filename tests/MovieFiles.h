// Test movies made by the ffmpeg tool: a second each of red, green and blue at 25 pictures a
// second, 64 x 48, with a 440 Hz tone, as MPEG-4 video and AAC sound in an MP4 file (whose index
// sits at the end, so a file cut short cannot be opened).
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
