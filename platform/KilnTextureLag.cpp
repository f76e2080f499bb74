// KilnTexture::CreateFromLAG: textures of the glyph sheets kept in LAG archives, shared by
// archive and image name with a reference count.
#include "platform/KilnTexture.h"

#include "files/KilnLagLoader.h"
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"

#include <string>

namespace KilnTexture {

int CreateFromLAG(const char* archive, const char* image, int format)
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
        KilnLog::Error(SJ("ファイルの読み込みに失敗しました [ %s ]"), error);
        return -1;
    }
    // The block carries its own length: the texture maker checks the header against it.
    const int texture = CreateFromMemory(loader.GetImage(), loader.GetImageSize(), format, 0);
    loader.Free();
    if (texture >= 0) SetName(texture, key.c_str());
    return texture;
}

} // namespace KilnTexture
