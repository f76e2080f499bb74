// A recording renderer for the picture stage: every load, release and draw the stage asks for,
// in order, with loads that fail for names holding "missing". The stage's tests install it
// around each test with the settings and the track table the stage needs.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/CPictureStage.h"
#include "runtime/GameState.h"
#include "runtime/KilnAnimation.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"

namespace stage {

struct DrawCall {
    ImageHandle image;
    float x, y;
    float scale; // 0 for DrawImage
    uint32_t colour;
    int blend;
    uint32_t Alpha() const { return colour >> 24; }
};

struct Record {
    std::vector<DrawCall> draws;
    std::vector<std::string> loads;
    std::vector<ImageHandle> releases;
    int blend = -1;
    ImageHandle next = 100;
};

inline Record& Rec()
{
    static Record r;
    return r;
}

inline CPictureStage::Renderer Recorder()
{
    return {
        [](int mode) { Rec().blend = mode; },
        [](ImageHandle image, float x, float y, uint32_t colour) { Rec().draws.push_back({image, x, y, 0, colour, Rec().blend}); },
        [](ImageHandle image, float x, float y, float scale, uint32_t colour) {
            Rec().draws.push_back({image, x, y, scale, colour, Rec().blend});
        },
        [](const char* path) -> ImageHandle {
            Rec().loads.push_back(path);
            return strstr(path, "missing") ? -1 : Rec().next++;
        },
        [](ImageHandle image) { Rec().releases.push_back(image); },
    };
}

inline bool gSkipHeld = false;

class StageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KilnAnimation::Initialize());
        gSettings.Effect.Speed = 1;
        gSettings.Effect.Switch = true;
        gSkipHeld = false;
        host_ = ScriptDriver::GetHost();
        ScriptDriver::GetHost().IsSkipHeld = [] { return gSkipHeld; };
        memset(&gGameState, 0, sizeof gGameState);
        Rec() = Record{};
        CPictureStage::UseRenderer(Recorder());
        CPictureStage::Init();
    }
    void TearDown() override
    {
        CPictureStage::Release();
        CPictureStage::UseRenderer(CPictureStage::DefaultRenderer());
        ScriptDriver::GetHost() = host_;
        EXPECT_EQ(KilnAnimation::CountInUse(), 0) << "tracks left behind";
        KilnAnimation::Finalize();
    }
    // Draws one frame and gives what it drew.
    static std::vector<DrawCall> Frame()
    {
        Rec().draws.clear();
        CPictureStage::Draw();
        return Rec().draws;
    }
    ScriptDriver::Host host_{};
};

} // namespace stage
