// CSceneGallery: the gallery of the story's scenes. The script lists key and thumbnail pairs
// ("scenemode") and closes it ("scenemodeend"); a click on a seen scene hands the script its
// number + 100 through the script buttons' result, so the script can replay that scene.
#pragma once
#include <cstdint>

namespace CSceneGallery {

constexpr int kNameBytes = 128;

extern uint8_t SceneGalleryOpen;

void Reset();
// The key of the entry about to be added, then its thumbnail name (which counts the entry).
void SetEntryKey(const char* key);
void AddEntry(const char* name);
void Open();
void Close();
void Update();
void Draw();
void Release();

int Count();
int Page();
void SetPage(int page);

} // namespace CSceneGallery
