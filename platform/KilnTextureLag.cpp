// KilnTexture::CreateFromLAG: textures of the glyph sheets kept in LAG archives, shared by
// archive and image name (and by content with other fonts' sheets) with a reference count.
#include "platform/KilnTexture.h"

#include "files/KilnLagLoader.h"
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"

#include <cstdlib>
#include <string>

namespace KilnTexture {

int CreateFromLAG(const char* archive, const char* image, int /*format: sheets keep their own*/)
{
    const char* a = archive ? archive : "";
    const char* i = image ? image : "";
    KilnLog::Line("KilnTexture::CreateFromLAG : [ %s / %s ] : ", a, i);
    // Keyed by the names as asked (not lower-cased), so one image asked for in two spellings
    // makes two textures.
    const std::string key = std::string(a) + ":" + i;
    const int found = FindByName(key.c_str());
    if (found >= 0) {
        AddRef(found);
        KilnLog::Line("[ No.%u ] : Already Existed : Success", unsigned(found));
        return found;
    }
    KilnLagLoader loader;
    if (const char* error = loader.Load(a, i)) {
        KilnLog::Error(SJ("ファイルの読み込みに失敗しました [ %s / %s ] %s"), a, i, error);
        return -1;
    }
    // The block carries its own length: the decoder checks the header against it. A glyph sheet
    // is kept as its coverage, and one equal to a sheet of another font is that texture.
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    const bool decoded = DecodePicture(loader.GetImage(), loader.GetImageSize(), 0, &pixels, &w, &h);
    loader.Free();
    if (!decoded) {
        KilnLog::Error(SJ("ファイルの読み込みに失敗しました [ %s / %s ] not a picture"), a, i);
        return -1;
    }
    const int texture = CreateSheet(pixels, w, h);
    std::free(pixels);
    // A texture shared by content keeps the name it was first made under.
    if (texture >= 0 && GetRefCount(texture) == 1) SetName(texture, key.c_str());
    return texture;
}

} // namespace KilnTexture
