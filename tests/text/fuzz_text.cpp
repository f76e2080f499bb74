// Arbitrary bytes as message text: the layout (tags, lead bytes, half-width characters), the
// bounded text store, the character clock and drawing, and the speaker parsing must never read
// past a text's NUL, overrun a field or crash. The first bytes choose the rectangle and the
// spacing; the rest is split at NULs into a SetText and the AddText calls after it.
#include "runtime/CRendererText.h"
#include "runtime/FontFx.h"
#include "runtime/CMessageWindow.h"
#include "runtime/SystemManager.h"
#include "script/ScriptMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    SystemManager::UseDirect3D = 0;
    gSettings.Effect.Speed = 1;
    const FontFxRect rect{int(int8_t(data[0])), int(int8_t(data[1])), 100 + data[2] * 2, 60 + data[3] * 2};
    const std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
    std::vector<std::string> texts;
    size_t start = 0;
    for (size_t nul = bytes.find('\0'); ; nul = bytes.find('\0', start)) {
        // Each text lives in a block of its own length, so reading past its NUL is caught.
        texts.push_back(bytes.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
    static const FontSpriteHandle sprite = CRenderer::CreateFontSpriteFromFile("f.lfd", "f.lag", 1, 3192, 0);
    FontFx* fx = FontFx::Create(sprite, -1, CMessageWindow::OnAppear, CMessageWindow::OnShow, CMessageWindow::OnVanish);
    fx->SetCharDelay(0.05f);
    fx->SetLineSpacing(data[2] & 15);
    fx->SetTagRect(data[3] & 15, {0, 0, data[0] & 31, data[1] & 31});
    for (size_t i = 0; i < texts.size(); ++i) {
        std::vector<char> block(texts[i].begin(), texts[i].end());
        block.push_back('\0');
        if (i == 0) fx->SetText(block.data(), rect);
        else fx->AddText(block.data(), rect);
        ScriptDriver::FindSpeaker(texts[i]);
    }
    for (int frame = 1; frame <= 4; ++frame) {
        CRenderer::ResetFontSprite(sprite);
        fx->SetTime(float(frame) * 0.1f);
        fx->Update();
        fx->Draw();
    }
    fx->ForNew(CMessageWindow::OnPlain);
    fx->SetFontSprite(-1); // the sprite stays for the next input
    fx->Release();
    return 0;
}
