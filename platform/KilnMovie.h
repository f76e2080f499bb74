// KilnMedia movies: a movie file decoded by FFmpeg on a thread of its own into a short queue of
// pictures and a ring of 16-bit stereo sound, shown over the screen in the Direct3D path. The
// frame loop only takes what is ready: it never waits on the decoder.
//
// The movie's clock advances by the frame time at each Refresh (the virtual clock of headless
// runs included), so a movie keeps its pace in frames, and its pictures come in order; when the
// decoder falls behind, the last picture stays up. Slot numbers: -1 and free slots do nothing.
#pragma once
#include <cstdint>

#include "platform/KilnMedia.h"

namespace KilnMedia {

constexpr int kMaxMovies = 4;
// Movies share the media slot numbers with the audio media (KilnMedia.h), after them: Play,
// IsPlay, Stop and Release of KilnMedia take either kind.
constexpr int kFirstMovieSlot = 256;
constexpr int kMovieAudioRate = 44100; // ReadMovieAudio's frames a second, two channels

// Opens a movie named by a system name inside the game's folder (a loose file, else a copy of
// the pack entry in the temporary folder). -1, with a line in the log, when the name is unsafe
// or the file cannot be opened or holds no video stream it can decode.
int CreateFromMovie(const char* name);
bool IsMovieSlot(int slot);
// Starts the clock (loop: starts again at the end).
bool PlayMovie(int slot, bool loop);
// True while the movie plays: until its last picture has had its time, or a decoding failure.
bool IsMoviePlaying(int slot);
void StopMovie(int slot);
// Stops the decoder and frees the slot (its texture and its temporary copy too).
void ReleaseMovie(int slot);
// Every movie (a loaded game stops the one that played).
void ReleaseMovies();
// Once a frame: moves the clock on by the frame time, takes the newest picture that is due and,
// when draw is set, draws it stretched over the whole screen.
void Refresh(int slot, int draw);
// Sound of the movie as 16-bit stereo at kMovieAudioRate: copies up to frames frames into out
// (2 values each) and returns how many were there. The mixer pulls it; a ring that nobody reads
// keeps only its newest second.
int ReadMovieAudio(int slot, int16_t* out, int frames);

// Inspection (tests, the debug window): the number the decoder gave the picture shown last (0
// for the first), -1 before any.
int CurrentPicture(int slot);
// The GL texture slot that holds the picture (KilnTexture), -1 before the first picture.
int MovieTexture(int slot);

} // namespace KilnMedia
