// CCgGallery: the gallery of the story's pictures. The script lists the entries ("cgmode") and
// closes it ("cgmodeend"); seen pictures (the seen-picture list) show their thumbnails and open
// full screen on a click, until the right button is pressed.
#pragma once
#include <cstdint>
#include <string>

namespace CCgGallery {

constexpr int kNameBytes = 64;

extern uint8_t CgGalleryOpen;
extern uint8_t CgViewOpen;

void Reset();
// Whether the entry name (as "cgmode" lists it, "ev01") is a seen picture: "event\<name>.tga"
// was shown. The gallery shows its thumbnail by this test, and "checkcg" asks it.
bool IsSeen(const char* name);
// Appends an entry; the first entry of a new listing while the gallery is still open starts a
// fresh list (what the last listing made is released).
void AddEntry(const char* name);
void Open();
void Close();
void Update();
void Draw();
void Release();

int Count();
int Page();
// The page text the gallery shows.
std::string PageText();
void SetPage(int page);
const char* Entry(int index);

} // namespace CCgGallery
