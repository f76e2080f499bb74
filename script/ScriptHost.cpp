// The script machine's Host table: the one the machine calls through, and its default wiring
// to the runtime components (every component that serves a command fills its entries here).
#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/KilnMovie.h"
#include "runtime/CButtonManager.h"
#include "runtime/CCgGallery.h"
#include "runtime/CChoiceWindow.h"
#include "runtime/CEffectManager.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CPictureStage.h"
#include "runtime/CSceneGallery.h"
#include "runtime/CSidebar.h"
#include "runtime/CSoundManager.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptCommands.h"
#include "script/ScriptMachine.h"
#include "script/ScriptMessage.h"
#include "script/ScriptWindow.h"

namespace ScriptDriver {

Host gHost = DefaultHost();

Host& GetHost() { return gHost; }

Host DefaultHost()
{
    Host h{};
    // Every command handler of the table: the function of the entry's name.
#define SABLE_WIRE_Handler(entry) h.entry = entry;
#define SABLE_WIRE_Notice(entry)
#define SABLE_WIRE_Effect(entry)
#define SABLE_WIRE_Gather(entry)
#define SABLE_WIRE_Take(entry)
#define SABLE_WIRE_Keep(entry)
#define SABLE_WIRE_ENTRY(keyword, token, tokenNumber, opcode, number, form, then, value, args, entry) \
    SABLE_WIRE_##args(entry)
    SABLE_SCRIPT_COMMANDS(SABLE_WIRE_ENTRY)
#undef SABLE_WIRE_ENTRY
    h.StartLeaf = CEffectManager::StartLeaf;
    h.StartSnow = CEffectManager::StartSnow;
    h.StartRain = CEffectManager::StartRain;
    h.StartCrowd = CEffectManager::StartCrowd;
    h.StartCrowdShadow = CEffectManager::StartCrowdShadow;
    h.StartSun = CEffectManager::StartSun;
    h.StartFilm = CEffectManager::StartFilm;
    h.StartWing = CEffectManager::StartWing;
    h.StopAllEffects = CEffectManager::StopAll;
    // The picture stage.
    h.ClearLayer = CPictureStage::ClearLayer;
    h.Quake = CPictureStage::Quake;
    h.SetColorFilter = CPictureStage::SetColorFilter;
    // Choices, movies, overlays, buttons, auto mode and the system commands.
    h.GetChoiceResult = CChoiceWindow::GetResult;
    h.IsChoiceOpen = [] { return LiveState().choiceActive != 0; };
    h.UsesDirect3D = [] { return SystemManager::UseDirect3D != 0; };
    h.IsMoviePlaying = KilnMedia::IsPlay;
    h.StopMovie = [](int slot) {
        KilnMedia::Stop(slot);
        KilnMedia::Release(slot);
    };
    h.StopMovies = KilnMedia::ReleaseMovies;
    h.SetButton = CButtonManager::SetButton;
    h.SetHoverButton = CButtonManager::SetHoverButton;
    // "getbutton" waits while a button is set or the scene gallery (which answers through the
    // buttons' result) is open.
    h.HasButtons = [] { return CButtonManager::ButtonsShown != 0 || CSceneGallery::SceneGalleryOpen != 0; };
    // checkcg takes the name the CG gallery lists ("ev01"), or a picture's whole path.
    h.HasPictureKey = [](const char* name) { return CCgGallery::IsSeen(name) || SystemManager::HasPictureKey(name); };
    h.ForgetBuiltPage = [] { CSidebar::BuiltPage = -1; };
    h.Quit = Kiln::Exit;
    // Sound
    h.FadeOutBgm = CSoundManager::FadeOutBgm;
    h.StopSe = CSoundManager::StopSe;
    h.StopVoice = CSoundManager::StopVoice;
    h.StopAllVoices = CSoundManager::StopAllVoices;
    h.HasSceneKey = SystemManager::HasSceneKey;
    h.AddSceneKey = SystemManager::AddSceneKey;
    h.LoadGame = SystemManager::LoadGame;
    h.CloseSidebar = CSidebar::Close;
    h.ResetButtonResult = CButtonManager::ResetResult;
    h.GetButtonResult = CButtonManager::GetResult;
    h.ClearButton = CButtonManager::ClearButton;
    h.CgAddEntry = CCgGallery::AddEntry;
    h.CgOpen = CCgGallery::Open;
    h.CgClose = CCgGallery::Close;
    h.SceneSetEntryKey = CSceneGallery::SetEntryKey;
    h.SceneAddEntry = CSceneGallery::AddEntry;
    h.SceneOpen = CSceneGallery::Open;
    h.SceneClose = CSceneGallery::Close;
    h.Trace = [](const char* text) { SystemManager::Trace("%s", text); };
    // The message window, its frame and the input tests.
    h.CmdOpenWindow = CmdOpenWindow;
    h.CmdCloseWindow = CmdCloseWindow;
    h.IsAdvanceRequested = IsAdvanceRequested;
    h.IsSkipHeld = IsSkipHeld;
    h.RefreshInput = TakeAdvance;
    h.ResetMessageText = CMessageWindow::ClearText;
    h.SetLineSpacing = [](int spacing) {
        if (FontFx* text = CMessageWindow::Text()) text->SetLineSpacing(spacing);
    };
    h.IsMessageShown = CMessageWindow::IsShown;
    h.ShowWholeMessage = [] {
        if (FontFx* text = CMessageWindow::Text()) text->ForNew(CMessageWindow::OnPlain);
    };
    h.StartMessageClock = [] { CMessageWindow::StartContinuation(0); };
    h.ReloadMessageFont = CMessageWindow::ReloadFont;
    h.PlayVoice = CSoundManager::PlayVoice;
    h.IsVoicePlaying = CSoundManager::IsVoicePlaying;
    return h;
}

} // namespace ScriptDriver
