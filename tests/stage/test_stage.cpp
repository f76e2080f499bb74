// The picture stage drawn through a recording renderer: refused layers and names, parallax and
// camera offsets, depth scaling, crossfade alpha sequences and the release after the fade, a
// motion's end, a quake with a fixed seed, and a saved game's layers loaded back.
#include "StageRecorder.h"

#include <algorithm>
#include <cmath>

#include "platform/KilnMath.h"

namespace {

using namespace stage;
namespace PS = CPictureStage;

// The draws of one image in a frame.
std::vector<DrawCall> Of(const std::vector<DrawCall>& draws, ImageHandle image)
{
    // The order of the draws is kept, so at(0) is the first time the image was drawn in that
    // frame.
    std::vector<DrawCall> out;
    for (const DrawCall& d : draws)
        if (d.image == image) out.push_back(d);
    return out;
}

TEST_F(StageTest, LayersOutsideTheTableAreRefused)
{
    // Both sides of the table are tried, with 64 as the first number past the last layer. Each
    // call has to check the number itself, before it loads a picture or creates a track.
    for (int layer : {-1, 64, 1000}) {
        EXPECT_FALSE(PS::LoadPicture(layer, 0, 0, 0, "bg\\a.tga"));
        EXPECT_FALSE(PS::Overlap(layer, 0, 0, 0, "bg\\a.tga"));
        EXPECT_EQ(PS::SetKey(layer, 1, 1, 1, 1), 0);
        PS::Move(layer, 1, true);
        PS::ClearLayer(layer);
        EXPECT_EQ(PS::PictureOf(layer), -1);
    }
    EXPECT_TRUE(Rec().loads.empty());
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(KilnAnimation::CountInUse(), 0);
}

TEST_F(StageTest, NamesWithDotJpgAreNeverLoaded)
{
    const struct {
        const char* name;
        bool shown;
    } table[] = {
        {"bg\\a.jpg", false},
        {"bg.jpg\\a.tga", false}, // inside a folder name too
        {"bg\\a.JPG", true},      // the test is case-sensitive
        {"bg\\ajpg.tga", true},   // no dot before the letters
        {"bg\\missing.tga", false},
    };
    for (const auto& row : table) {
        // Emptied for each row, so a recorded load belongs to this name. The "missing" row does
        // reach the loader and fails there, while the ".jpg" rows are turned away before it.
        Rec().loads.clear();
        EXPECT_EQ(PS::LoadPicture(2, 0, 0, 0, row.name), row.shown) << row.name;
        // Every row uses layer 2, so a failure after a shown picture must also switch the layer
        // off again, not just leave an empty one empty.
        EXPECT_EQ(gGameState.layers[2].active, row.shown ? 1 : 0) << row.name;
        const bool asked = !Rec().loads.empty();
        EXPECT_EQ(asked, !strstr(row.name, ".jpg")) << row.name;
    }
    // A name longer than the record holds is refused rather than cut to another name.
    const std::string longName(300, 'a');
    EXPECT_FALSE(PS::LoadPicture(2, 0, 0, 0, longName.c_str()));
    EXPECT_FALSE(PS::Overlap(2, 0, 0, 0, longName.c_str()));
}

TEST_F(StageTest, ParallaxAndCameraOffsets)
{
    // Layers 11 and 12 stand on either side of the point where parallax starts to grow, and 0 and
    // 63 are the ends of the table.
    const int layers[] = {0, 11, 12, 63};
    ImageHandle image[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(PS::LoadPicture(layers[i], 10, 20, 0, "bg\\a.tga"));
        image[i] = PS::PictureOf(layers[i]);
    }
    // Each layer past 11 adds 0.04, so layer 63 moves 1 + 0.04 * 52 = 3.08 times as far as the
    // camera.
    const float parallax[] = {1.0f, 1.0f, 1.04f, 1.0f + 0.04f * 52};
    PS::MoveCamera(0, 1, 100, -50, 0); // a jump
    auto draws = Frame();
    ASSERT_EQ(draws.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const DrawCall d = Of(draws, image[i]).at(0);
        // Pictures move against the camera: on layer 12, x is 10 - 104 = -94 and y is 20 + 52 =
        // 72.
        EXPECT_NEAR(d.x, 10 - parallax[i] * 100, 1e-3) << "layer " << layers[i];
        EXPECT_NEAR(d.y, 20 + parallax[i] * 50, 1e-3) << "layer " << layers[i];
        EXPECT_EQ(d.scale, 0) << "depth 0 draws unscaled";
        EXPECT_EQ(d.blend, 1);
        EXPECT_EQ(d.colour, 0xFFFFFFFFu);
    }
    // A glide of 1 s back to 0: the view starts where it stood and the offset falls linearly.
    PS::MoveCamera(1.0f, KilnAnimation::AnimationLinear, 0, 0, 0);
    // A glide's first frame is drawn at time 0, so nothing has moved yet. That makes the frame
    // after the next 29 the one at 30/60 s.
    draws = Frame();
    EXPECT_NEAR(Of(draws, image[2]).at(0).x, 10 - 1.04f * 100, 1e-3);
    for (int f = 1; f < 30; ++f) Frame();
    draws = Frame(); // at 0.5 s
    EXPECT_NEAR(Of(draws, image[0]).at(0).x, 10 - 50, 0.01);
    // Half of the old offset is left: 104 / 2 = 52 across and 52 / 2 = 26 down.
    EXPECT_NEAR(Of(draws, image[2]).at(0).x, 10 - 52, 0.01);
    EXPECT_NEAR(Of(draws, image[2]).at(0).y, 20 + 26, 0.01);
    EXPECT_NEAR(PS::CameraOffset().x, -50, 1);
    EXPECT_NEAR(PS::CameraOffset().y, 25, 1);
    // The glide has about 30 frames left; the extra ones show that it stays at its end.
    for (int f = 0; f < 40; ++f) Frame();
    EXPECT_EQ(gGameState.camera.moving, 0);
    EXPECT_NEAR(Of(Frame(), image[3]).at(0).x, 10, 1e-4);
}

TEST_F(StageTest, ADepthGlideStartsWhereTheViewStoodOnEveryLayer)
{
    // A 100-pixel-wide picture on layers of parallax 1.0 to about 3.08; the camera stands at
    // (10, -5, 10), then glides for a second to (60, 20, 30).
    const int layers[] = {0, 11, 12, 40, 63};
    ImageHandle image[5];
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(PS::LoadPicture(layers[i], 30, 40, 5, "bg\\a.tga"));
        image[i] = PS::PictureOf(layers[i]);
    }
    // The recorder stores scale 0 for an unscaled draw, which is full size and must count as 1
    // here.
    auto width = [](const DrawCall& d) { return 100.0f * (d.scale == 0 ? 1.0f : d.scale); };
    PS::MoveCamera(0, 1, 10, -5, 10);
    // This frame shows the view after the jump and is the reference for the glide's first frame.
    const auto before = Frame();
    PS::MoveCamera(1.0f, KilnAnimation::AnimationLinear, 60, 20, 30);
    const auto first = Frame();
    // Depth and parallax act together, so a start value worked out for one parallax would make the
    // other layers jump by more than a pixel. Position and width are both compared for that
    // reason.
    for (int i = 0; i < 5; ++i) {
        const DrawCall a = Of(before, image[i]).at(0), b = Of(first, image[i]).at(0);
        EXPECT_NEAR(b.x, a.x, 1.0) << "layer " << layers[i];
        EXPECT_NEAR(b.y, a.y, 1.0) << "layer " << layers[i];
        EXPECT_NEAR(width(b), width(a), 1.0) << "layer " << layers[i];
    }
    // At the glide's end every layer stands where a jump would have put it.
    for (int f = 0; f < 70; ++f) Frame();
    // Has to be drawn before the jump below, which replaces the camera's motion.
    const auto last = Frame();
    PS::MoveCamera(0, 1, 60, 20, 30);
    const auto jumped = Frame();
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(width(Of(last, image[i]).at(0)), width(Of(jumped, image[i]).at(0)), 1e-3) << "layer " << layers[i];
}

TEST_F(StageTest, ACameraGlideEndingOnAnExactTimeDoesNotSnapBack)
{
    ASSERT_TRUE(PS::LoadPicture(0, 0, 0, 0, "bg\\a.tga"));
    // One frame long: the second frame reads exactly the end time.
    PS::MoveCamera(1.0f / 60.0f, KilnAnimation::AnimationLinear, 100, 0, 0);
    std::vector<float> xs;
    for (int f = 0; f < 3; ++f) xs.push_back(Frame().at(0).x);
    EXPECT_FLOAT_EQ(xs[0], 0);
    // A wrapping read at the last key's time gives the start again, which would show here as one
    // frame back at 0 before the camera settles at -100.
    EXPECT_FLOAT_EQ(xs[1], -100);
    EXPECT_FLOAT_EQ(xs[2], -100);
}

TEST_F(StageTest, DepthScalesAboutTheCentre)
{
    const struct {
        // The scale is 1 + z / 100, so 100 doubles the picture and -50 halves it. At depth 0 the
        // unscaled draw is used, recorded as 0.
        float z;
        float scale;
    } table[] = {{100, 2.0f}, {-50, 0.5f}, {0, 0}, {10, 1.1f}};
    for (const auto& row : table) {
        ASSERT_TRUE(PS::LoadPicture(5, 0, 0, row.z, "bg\\a.tga"));
        const auto draws = Frame();
        // Each row loads onto the same layer; one draw means the new picture took the place of the
        // last.
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NEAR(draws[0].scale, row.scale, 1e-6) << "z " << row.z;
    }
}

TEST_F(StageTest, OverlapOnAnEmptyLayerFadesIn)
{
    for (int speed : {1, 2}) {
        gSettings.Effect.Speed = speed;
        // Without this the second speed would find the first picture still there and crossfade
        // from it instead of fading in from nothing.
        PS::ClearLayer(4);
        ASSERT_TRUE(PS::Overlap(4, 0, 0, 0, "ch\\a.tga"));
        const ImageHandle image = PS::PictureOf(4);
        std::vector<uint32_t> alphas;
        for (int f = 0; f < 40 / speed; ++f) alphas.push_back(Of(Frame(), image).at(0).Alpha());
        for (size_t f = 0; f < alphas.size(); ++f) {
            // The first frame is drawn at alpha 0, then each adds 8 times the speed. At speed 1,
            // frame 31 has 248 and frame 32 would have 256, capped at 255; at speed 2 the cap is
            // reached at frame 16.
            const uint32_t expected = std::min<uint32_t>(255, uint32_t(f) * 8 * speed);
            EXPECT_EQ(alphas[f], expected) << "speed " << speed << " frame " << f;
        }
        EXPECT_EQ(alphas[32 / speed], 255u) << "speed " << speed;
    }
}

TEST_F(StageTest, OverlapOverAPictureFadesTheOldOneOutAndReleasesIt)
{
    ASSERT_TRUE(PS::LoadPicture(4, 0, 0, 0, "ch\\old.tga"));
    const ImageHandle old = PS::PictureOf(4);
    ASSERT_TRUE(PS::Overlap(4, 0, 0, 0, "ch\\new.tga"));
    const ImageHandle fresh = PS::PictureOf(4);
    EXPECT_EQ(PS::OutgoingOf(4), old);
    // The old picture's alpha falls by 8 a frame, from 255 to 7 in the 32nd frame. The next step
    // would go below zero, so the fade ends there and the picture is released after that draw.
    for (int f = 0; f < 32; ++f) {
        const auto draws = Frame();
        ASSERT_EQ(draws.size(), 2u) << f;
        EXPECT_EQ(draws[0].image, fresh);
        // The new picture is opaque from the start; fading both would let the background show
        // through halfway.
        EXPECT_EQ(draws[0].Alpha(), 255u);
        EXPECT_EQ(draws[1].image, old) << "the outgoing picture goes on top";
        EXPECT_EQ(draws[1].Alpha(), uint32_t(255 - 8 * f)) << f;
    }
    EXPECT_EQ(PS::OutgoingOf(4), -1);
    // The handle must be given back exactly once, by the end of the fade and not again by a later
    // call.
    EXPECT_EQ(std::count(Rec().releases.begin(), Rec().releases.end(), old), 1);
    EXPECT_EQ(Frame().size(), 1u);
}

TEST_F(StageTest, OverlapWhileSkippingOrWithEffectsOffReplacesAtOnce)
{
    for (int mode = 0; mode < 2; ++mode) {
        // The first pass holds skip with effects on, the second switches effects off without skip,
        // so each condition is shown to be enough alone.
        gSkipHeld = mode == 0;
        gSettings.Effect.Switch = mode != 0 ? false : true;
        ASSERT_TRUE(PS::LoadPicture(4, 0, 0, 0, "ch\\old.tga"));
        ASSERT_TRUE(PS::Overlap(4, 0, 0, 0, "ch\\new.tga"));
        // Checked before any frame is drawn: the old picture goes inside the Overlap call, not at
        // the next draw.
        EXPECT_EQ(PS::OutgoingOf(4), -1);
        const auto draws = Frame();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Alpha(), 255u);
    }
}

TEST_F(StageTest, TheColourFilterTintsBothPicturesOfACrossfade)
{
    PS::SetColorFilter(0x110, 0x20, 0x30); // only the low byte counts
    // Depth 0 uses the plain draw and depth 10 the scaled one, so the tint is checked on both
    // paths. 0x110 keeps 0x10 of its red, which gives 0x102030.
    for (float z : {0.0f, 10.0f}) {
        ASSERT_TRUE(PS::LoadPicture(7, 0, 0, z, "ch\\old.tga"));
        ASSERT_TRUE(PS::Overlap(7, 0, 0, z, "ch\\new.tga"));
        const auto draws = Frame();
        ASSERT_EQ(draws.size(), 2u);
        for (const DrawCall& d : draws) EXPECT_EQ(d.colour & 0xFFFFFF, 0x102030u) << "z " << z;
    }
}

TEST_F(StageTest, AFailedOverlapKeepsTheOutgoingPictureUntilCleared)
{
    ASSERT_TRUE(PS::LoadPicture(4, 0, 0, 0, "ch\\old.tga"));
    const ImageHandle old = PS::PictureOf(4);
    EXPECT_FALSE(PS::Overlap(4, 0, 0, 0, "ch\\missing.tga"));
    // The failed load leaves the layer without a picture to draw, and the outgoing one is not
    // drawn either, yet its handle is still held. Clearing the layer is what gives it back.
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(PS::OutgoingOf(4), old);
    PS::ClearLayer(4);
    EXPECT_EQ(PS::OutgoingOf(4), -1);
    EXPECT_EQ(std::count(Rec().releases.begin(), Rec().releases.end(), old), 1);
}

TEST_F(StageTest, AMotionEndsAndThePictureStandsAtItsPlace)
{
    ASSERT_TRUE(PS::LoadPicture(3, 5, 0, 0, "ch\\a.tga"));
    // SetKey returns the number of keys the layer now has.
    EXPECT_EQ(PS::SetKey(3, 0, 0, 0, 0), 1);
    EXPECT_EQ(PS::SetKey(3, 1, 60, 30, 0), 2);
    PS::Move(3, KilnAnimation::AnimationLinear, false);
    std::vector<float> xs;
    for (int f = 0; f < 64; ++f) xs.push_back(Frame().at(0).x);
    EXPECT_FLOAT_EQ(xs[0], 5);
    // Key positions are offsets from the picture's own place: at half a second the offset is 30,
    // so x is 5 + 30 = 35.
    EXPECT_NEAR(xs[30], 35, 0.01);
    // Limited to the first 60 frames, because once the motion has ended the picture drops back to
    // 5 and the list is no longer rising.
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.begin() + 60)) << "no snap back before the end";
    // Frame 59 stands at 5 + 59 = 64 and the end of the motion at 65; the tolerance accepts either
    // as the furthest point drawn.
    EXPECT_NEAR(*std::max_element(xs.begin(), xs.end()), 65, 1.01);
    EXPECT_EQ(gGameState.layers[3].moving, 0);
    EXPECT_FLOAT_EQ(xs.back(), 5) << "the key offsets no longer apply";
    // A looping motion starts again.
    PS::Move(3, KilnAnimation::AnimationLinear, true);
    for (int f = 0; f < 70; ++f) Frame();
    EXPECT_EQ(gGameState.layers[3].moving, 1);
    // Seventy frames have gone by, so this one is 10 frames into the second round. At one pixel a
    // frame that is 5 + 10 = 15.
    EXPECT_NEAR(Frame().at(0).x, 5 + 10 * 60.0f / 60, 1.5);
}

TEST_F(StageTest, KeyTimesKeepTheirFractionAndASeventeenthKeyIsRefused)
{
    ASSERT_TRUE(PS::LoadPicture(3, 0, 0, 0, "ch\\a.tga"));
    gSettings.Effect.Speed = 2;
    PS::SetKey(3, 0, 0, 0, 0);
    PS::SetKey(3, 1, 60, 0, 0);
    // The key time is divided by the effect speed, 1 / 2 = 0.5; stored as a whole number it would
    // be 0 and the motion would have no length.
    EXPECT_FLOAT_EQ(gGameState.layers[3].keys[1].time, 0.5f);
    // At 30 frames a second the motion of one second lasts 30 frames.
    PS::Move(3, KilnAnimation::AnimationLinear, false);
    int frames = 0;
    // The limit of 100 lets a motion that fails to stop end as a failed check rather than a test
    // that hangs.
    while (gGameState.layers[3].moving && frames < 100) {
        Frame();
        ++frames;
    }
    EXPECT_GE(frames, 30);
    EXPECT_LE(frames, 31);

    PS::ClearLayer(3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(PS::SetKey(3, i, float(i), 0, 0), i + 1);
    // The count stays at 16, and key 15 must keep its x of 15, so the extra key does not replace
    // the last one either.
    EXPECT_EQ(PS::SetKey(3, 99, 99, 99, 99), 16);
    EXPECT_FLOAT_EQ(gGameState.layers[3].keys[15].x, 15);
    EXPECT_EQ(gGameState.layers[3].alpha, 255); // the field after the 16 keys
}

TEST_F(StageTest, AQuakeWithAFixedSeedShakesLessAndLessAndStops)
{
    ASSERT_TRUE(PS::LoadPicture(0, 0, 0, 0, "bg\\a.tga"));
    auto run = [] {
        // Seeding inside the run makes both quakes draw the same random numbers; seeded once
        // outside, the second would continue the sequence and differ.
        KilnMath::Seed(1234);
        PS::Quake(1.0f, 20, 32.0f);
        std::vector<DrawCall> frames;
        // Ten frames more than the one-second quake, so the last ones show the picture at rest.
        for (int f = 0; f < 70; ++f) frames.push_back(Frame().at(0));
        return frames;
    };
    const auto first = run();
    // Starts while the first quake's tracks are still held. If they were not given back, the count
    // at the end would be more than 2.
    const auto second = run();
    float early = 0, late = 0;
    for (size_t f = 0; f < first.size(); ++f) {
        EXPECT_EQ(first[f].x, second[f].x) << "the same seed shakes the same way";
        // The sideways shake may reach twice the given size of 32, the vertical one just the size
        // itself.
        EXPECT_LE(std::fabs(first[f].x), 64.0f);
        EXPECT_LE(std::fabs(first[f].y), 32.0f);
        if (f < 20) early = std::max(early, std::fabs(first[f].x));
        // This window stops short of the end, so the shrinking is measured while the quake still
        // runs.
        if (f >= 45 && f < 59) late = std::max(late, std::fabs(first[f].x));
    }
    EXPECT_GT(early, 8.0f);
    EXPECT_LT(late, early);
    EXPECT_EQ(gGameState.quake.on, 0);
    EXPECT_EQ(first.back().x, 0);
    EXPECT_EQ(first.back().y, 0);
    EXPECT_EQ(KilnAnimation::CountInUse(), 2) << "a second quake replaces the first one's tracks";
}

// The load of a saved game as the saves do it: every layer cleared, the block read, the stage's
// layers loaded again.
void LoadBlock(const GameState& saved)
{
    // Clearing comes first because the copy overwrites the track numbers by which the layers'
    // present tracks would be released. Reloading comes last, as it works from the copied records.
    for (int k = 0; k < PS::kLayerCount; ++k) PS::ClearLayer(k);
    memcpy(&gGameState, &saved, sizeof saved);
    PS::ReloadLayers();
}

TEST_F(StageTest, ASavedMovingLayerLoadsBackAndClearsWithoutTouchingForeignTracks)
{
    ASSERT_TRUE(PS::LoadPicture(3, 0, 0, 0, "ch\\a.tga"));
    PS::SetKey(3, 0, 0, 0, 0);
    PS::SetKey(3, 2, 120, 0, 0);
    PS::Move(3, KilnAnimation::AnimationLinear, false);
    // Sixty frames are one second of a two-second motion, so the saved time is about halfway.
    for (int f = 0; f < 60; ++f) Frame();
    PS::MoveCamera(1.0f, 1, 40, 0, 0);
    const int savedTrack = gGameState.layers[3].trackX;
    static GameState saved;
    memcpy(&saved, &gGameState, sizeof saved);
    // A damaged file: a key count past the table and a name without its end.
    saved.layers[9].active = 1;
    saved.layers[9].keyCount = 99;
    saved.layers[9].moving = 1;
    // Fills the whole field, leaving no terminating zero. The reload has to end the name itself,
    // which is why the load below shows 258 letters.
    memset(saved.layers[9].name, 'b', sizeof saved.layers[9].name);
    // A track number from a file means nothing in this run. The reload must replace it before
    // anything releases a track by it.
    saved.layers[9].trackX = 77777;

    for (int k = 0; k < PS::kLayerCount; ++k) PS::ClearLayer(k);
    // A track of this run now takes the slot the saved record names.
    const int other = KilnAnimation::Create(2);
    // A condition of the test itself: freed slots are reused from the lowest up, so the new track
    // gets the number saved for layer 3. Otherwise nothing foreign would be at risk.
    ASSERT_EQ(other, savedTrack);
    KilnAnimation::SetKey(other, 1, 1.0f, 9.0f);
    Rec().loads.clear();
    LoadBlock(saved);
    // Layers are loaded in the order of their numbers, so layer 3 comes before the damaged layer
    // 9.
    EXPECT_EQ(Rec().loads.at(0), "ch\\a.tga");
    EXPECT_EQ(Rec().loads.at(1), std::string(258, 'b'));
    EXPECT_EQ(gGameState.layers[9].keyCount, 16);
    EXPECT_NE(gGameState.layers[3].trackX, savedTrack);
    // The layer's motion is taken up again after a load but the camera's glide is not: the camera
    // stands at its target of 40.
    EXPECT_EQ(gGameState.camera.moving, 0);

    // The motion runs on from its saved time with this run's tracks.
    const auto draws = Frame();
    // Halfway along 120 is 60, less the camera's 40, so about 20. The tolerance covers one frame
    // either way at a pixel a frame.
    EXPECT_NEAR(Of(draws, PS::PictureOf(3)).at(0).x, 120 * 0.5f - 40, 1.5);
    for (int f = 0; f < 90; ++f) Frame();
    for (int k = 0; k < PS::kLayerCount; ++k) ScriptDriver::DefaultHost().ClearLayer(k); // "clearpicture"
    EXPECT_TRUE(Frame().empty());
    // Key 0 was left at 0 and key 1 set to 9, so half a second reads 4.5. A release or a changed
    // key from the layers would give another value.
    EXPECT_FLOAT_EQ(KilnAnimation::GetValue(other, 0.5f, KilnAnimation::AnimationLinear), 4.5f)
        << "the track that reuses the saved slot is still ours";
    EXPECT_TRUE(KilnAnimation::Release(other));
}

} // namespace

namespace {

using namespace stage;

TEST_F(StageTest, HostileLoadedValuesStayInTheirRanges)
{
    ASSERT_TRUE(CPictureStage::LoadPicture(2, 0, 0, 0, "ch\\a.tga"));
    PictureLayer& rec = gGameState.layers[2];
    rec.alpha = INT32_MAX - 1;
    // After the first frame the alpha is held at 255 and the step cleared. The opposite step then
    // takes 255 far below zero, which must be held at 0.
    rec.alphaStep = INT32_MAX; // the sum must not wrap to a negative alpha
    // The distance from the lowest to the highest int does not fit in an int, so the glide has to
    // work it out in a wider type or in floating point.
    gGameState.camera.x = INT32_MIN;
    CPictureStage::MoveCamera(1.0f, 1, INT32_MAX, 0, 0);
    auto draws = Frame();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Alpha(), 255u);
    EXPECT_EQ(rec.alpha, 255);
    EXPECT_EQ(rec.alphaStep, 0);
    rec.alphaStep = INT32_MIN;
    Frame();
    EXPECT_EQ(rec.alpha, 0);
    // A loaded motion whose times are not numbers stops instead of running for ever.
    rec.keyCount = 2;
    rec.moving = 1;
    // No comparison with NAN is true, so a check that the time has reached the end would not come
    // out true by itself.
    rec.motionTime = NAN;
    rec.lastKeyTime = NAN;
    CPictureStage::ReloadLayers();
    for (int f = 0; f < 3; ++f) Frame();
    EXPECT_EQ(rec.moving, 0);
    // A quake of no or fewer shakes still ends.
    for (int shakes : {-5, 0}) {
        // Half a second is 30 frames, so 40 frames are enough for the quake to end if its length
        // does not depend on the number of shakes.
        CPictureStage::Quake(0.5f, shakes, 32.0f);
        for (int f = 0; f < 40; ++f) Frame();
        EXPECT_EQ(gGameState.quake.on, 0) << shakes;
    }
}

TEST_F(StageTest, TheMachinesHostReachesTheStage)
{
    const ScriptDriver::Host h = ScriptDriver::DefaultHost();
    // An empty entry would fail when called, so the entries are checked before the calls below.
    ASSERT_TRUE(h.ClearLayer && h.Quake && h.SetColorFilter && h.CmdPicture && h.CmdOverlap && h.CmdFadeIn);
    h.SetColorFilter(1, 2, 3);
    EXPECT_EQ(gGameState.colorFilter.blue, 3);
    // Still running when the test ends, so its tracks have to be given back by the Release in
    // TearDown, which then counts the tracks in use.
    h.Quake(1.0f, 20, 32.0f);
    EXPECT_EQ(gGameState.quake.on, 1);
    ASSERT_TRUE(CPictureStage::LoadPicture(5, 0, 0, 0, "ch\\a.tga"));
    h.ClearLayer(5);
    EXPECT_EQ(CPictureStage::PictureOf(5), -1);
}

} // namespace
