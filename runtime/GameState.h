// GameState: everything a saved game restores, in one packed little-endian block of 88,088
// bytes. The slot save file is this block byte for byte, so every offset below is a file format
// and is checked at compile time. The block holds no pointers: the script machine keeps every
// address as a 32-bit offset from the start of script memory, so a save is the same file on
// any build.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/KilnInput.h" // MouseData

#pragma pack(push, 1)

// One key of a layer's motion: offsets added to the layer's position while the motion runs.
struct LayerKey {
    float time;
    float x, y, z;
};
static_assert(sizeof(LayerKey) == 16);

// One of the 64 picture layers.
struct PictureLayer {
    uint8_t active;          // 1 while the layer shows a picture loaded by name
    char name[259];          // resource path, NUL-terminated
    int32_t reserved260;     // clearing sets 2; not read
    float x, y, z;
    int32_t reserved276;     // clearing sets 0; not read
    float reserved280;       // clearing sets 1.0; not read
    int32_t keyCount;        // 0-16
    int32_t animationKind;
    uint8_t moving;
    uint8_t pad293[3];
    float motionTime;        // seconds of a 60-frames-a-second clock
    float lastKeyTime;
    uint8_t loop;
    uint8_t pad305[3];
    int32_t trackX, trackY, trackZ; // animation slots, -1 none
    LayerKey keys[16];
    int32_t alpha;           // 0-255
    int32_t alphaStep;
    int32_t tintRed, tintRedStep;
    int32_t tintBlue, tintBlueStep;
    int32_t tintGreen, tintGreenStep;
};
static_assert(sizeof(PictureLayer) == 608);
static_assert(offsetof(PictureLayer, name) == 1 && offsetof(PictureLayer, reserved260) == 260);
static_assert(offsetof(PictureLayer, x) == 264 && offsetof(PictureLayer, z) == 272);
static_assert(offsetof(PictureLayer, reserved276) == 276 && offsetof(PictureLayer, reserved280) == 280);
static_assert(offsetof(PictureLayer, keyCount) == 284 && offsetof(PictureLayer, animationKind) == 288);
static_assert(offsetof(PictureLayer, moving) == 292 && offsetof(PictureLayer, motionTime) == 296);
static_assert(offsetof(PictureLayer, lastKeyTime) == 300 && offsetof(PictureLayer, loop) == 304);
static_assert(offsetof(PictureLayer, trackX) == 308 && offsetof(PictureLayer, trackZ) == 316);
static_assert(offsetof(PictureLayer, keys) == 320 && offsetof(PictureLayer, alpha) == 576);
static_assert(offsetof(PictureLayer, alphaStep) == 580 && offsetof(PictureLayer, tintRed) == 584);
static_assert(offsetof(PictureLayer, tintBlue) == 592 && offsetof(PictureLayer, tintGreen) == 600);
static_assert(offsetof(PictureLayer, tintGreenStep) == 604);

// Switches and layer numbers of the screen effects.
struct EffectState {
    uint8_t rainOn;          // 0xDAE0
    uint8_t pad1[3];
    int32_t rainLayer;       // 0xDAE4: carries rain, snow and wings
    uint8_t snowOn;          // 0xDAE8
    uint8_t pad2[3];
    int32_t snowLayer;       // 0xDAEC: kept, not read
    uint8_t crowdOn;         // 0xDAF0
    uint8_t pad3[3];
    int32_t crowdLayer;      // 0xDAF4
    uint8_t crowdShadowOn;   // 0xDAF8
    uint8_t pad4[3];
    int32_t crowdShadowLayer; // 0xDAFC
    uint8_t reservedDB00;    // 0xDB00
    uint8_t sunOn;           // 0xDB01
    uint8_t pad5[2];
    int32_t sunLayer;        // 0xDB04
    uint8_t leafOn;          // 0xDB08
    uint8_t pad6[3];
    int32_t leafLayer;       // 0xDB0C
    uint8_t reservedDB10;    // 0xDB10
    uint8_t filmOn;          // 0xDB11
    uint8_t pad7[2];
    int32_t filmLayer;       // 0xDB14
    uint8_t wingOn;          // 0xDB18
    uint8_t pad8[3];
    int32_t reservedDB1C;    // not written
    int32_t reservedLayer;   // 0xDB20: nothing is drawn in that layer for it
    int32_t reservedDB24;    // 0xDB24
};
static_assert(sizeof(EffectState) == 72);

// The camera of the picture stage.
struct CameraState {
    int32_t x, y, z;         // 0xDF4C: position
    int32_t setX, setY, setZ; // 0xDF58: last position set without motion; written, not read
    int32_t unusedDF64;
    float motionTime;        // 0xDF68
    float motionEnd;         // 0xDF6C
    uint8_t moving;          // 0xDF70
    uint8_t pad[3];
    int32_t animationKind;   // 0xDF74
};
static_assert(sizeof(CameraState) == 44);

struct QuakeState {
    uint8_t on;              // 0xE0B0
    uint8_t pad[3];
    float time;              // 0xE0B4
    float endTime;           // 0xE0B8
};
static_assert(sizeof(QuakeState) == 12);

struct ColorFilterState {
    int32_t red, green, blue; // only the low byte is used
};
static_assert(sizeof(ColorFilterState) == 12);

// A speaker whose voice files are numbered automatically.
struct VoicePrefix {
    char speaker[64];        // empty: the record is free
    char prefix[64];         // first character: the speaker's file letter
    int32_t nextNumber;
};
static_assert(sizeof(VoicePrefix) == 132);

// The message-window frame's animation.
struct WindowAnimation {
    float lag;               // 0xF24C
    float overshoot;         // 0xF250
    float turn;              // 0xF254: degrees
    int32_t reserved;        // 0xF258: written 0 whenever the window opens
    int32_t alpha;           // 0xF25C
    int32_t state;           // 0xF260: 0 closed, 1 open, 2 opening, 3 closing
};
static_assert(sizeof(WindowAnimation) == 24);

// One value of the script machine's stack image: type byte, then the value word (integers as
// they are, texts and references as offsets from the start of script memory).
struct SnapshotValue {
    uint8_t type;
    uint8_t unused[3];
    int32_t word;
};
static_assert(sizeof(SnapshotValue) == 8);

// One call frame of the script machine. Addresses are offsets from the start of script memory.
struct CallFrame {
    char callerName[256];
    uint32_t callerFunction;   // 256
    uint32_t callerStackTop;   // 260
    uint8_t reserved264[16];   // not written
    uint32_t returnNode;       // 280
    uint8_t reserved284[4];    // not written
    uint32_t callerFrameBase;  // 288
};
static_assert(sizeof(CallFrame) == 292);
static_assert(offsetof(CallFrame, callerFunction) == 256 && offsetof(CallFrame, callerStackTop) == 260);
static_assert(offsetof(CallFrame, returnNode) == 280 && offsetof(CallFrame, callerFrameBase) == 288);

// The script machine as it was at the last message. Besides its registers, stack and frames it
// keeps the used bytes of its text store (whose image is GameState::textStore), the fingerprint
// of the compiled script and the current function (ScriptDriver::Snapshot writes them,
// ScriptDriver::Restore checks them). The reserved bytes are never written by the snapshot: they
// keep what the live block held.
struct ScriptSnapshot {
    SnapshotValue stack[2048];   // 0xF26C: all 2048, in use or not
    uint32_t stackTop;           // 0x1326C
    uint32_t textStoreUsed;      // 0x13270: bytes of the text store in use
    uint32_t currentNode;        // 0x13274
    uint32_t frameBase;          // 0x13278
    char functionName[256];      // 0x1327C: written by start and by every call, read by nothing
    CallFrame frames[32];        // 0x1337C
    int32_t callDepth;           // 0x157FC
    uint64_t scriptFingerprint;  // 0x15800: of the compiled script the snapshot belongs to
    int32_t rightOperand;        // 0x15808
    int32_t leftOperand;         // 0x1580C
    uint32_t currentFunction;    // 0x15810: an offset from the start of script memory
    uint8_t reserved15814[4];    // 0x15814: not written
};
static_assert(sizeof(ScriptSnapshot) == 26028);

struct GameState {
    char label[256];                 // 0x0000: start of the current message (not terminated when longer)
    PictureLayer layers[64];         // 0x0100
    uint8_t unused9900[256];         // 0x9900
    int32_t machineWords[3];         // 0x9A00: set to 0 when the script machine starts
    uint8_t machineRunning;          // 0x9A0C
    uint8_t pad9A0D[3];
    int32_t windowX;                 // 0x9A10: message-window frame position
    int32_t windowY;                 // 0x9A14
    uint8_t bgmOnce;                 // 0x9A18: the music was started to play once (bgmonce)
    uint8_t unused9A19[7];
    char bgmName[256];               // 0x9A20
    uint8_t bgmPlaying;              // 0x9B20
    uint8_t textStore[16319];        // 0x9B21: the image of the script machine's text store (snapshot)
    EffectState effects;             // 0xDAE0
    uint8_t moviePlaying;            // 0xDB28
    uint8_t unusedDB29[1027];
    int32_t movieSlot;               // 0xDF2C
    int32_t blackLevel;              // 0xDF30: 0..255
    int32_t blackStep;               // 0xDF34
    int32_t whiteLevel;              // 0xDF38
    int32_t whiteStep;               // 0xDF3C
    int32_t reverseLevel;            // 0xDF40
    int32_t waitFrames;              // 0xDF44
    uint8_t debugWindowOpen;         // 0xDF48
    uint8_t clickWaitMark1;          // 0xDF49
    uint8_t clickWaitMark2;          // 0xDF4A
    uint8_t padDF4B;
    CameraState camera;              // 0xDF4C
    uint8_t speakerShown;            // 0xDF78
    char speakerName[256];           // 0xDF79
    uint8_t padE079[3];
    int32_t textWindowX;             // 0xE07C: copied at start-up, not read
    int32_t textWindowY;             // 0xE080
    uint8_t sidebarEnabled;          // 0xE084
    uint8_t padE085[3];
    MouseData sidebarMouse;          // 0xE088
    uint8_t novelMode;               // 0xE0A8
    uint8_t newPage;                 // 0xE0A9
    uint8_t choiceActive;            // 0xE0AA
    uint8_t padE0AB;
    int32_t unusedE0AC;              // set to 0 at start-up
    QuakeState quake;                // 0xE0B0
    ColorFilterState colorFilter;    // 0xE0BC
    VoicePrefix voicePrefixes[32];   // 0xE0C8
    uint8_t voiceOnceSet;            // 0xF148
    char voiceOnceName[256];         // 0xF149
    uint8_t padF249[3];
    WindowAnimation windowAnim;      // 0xF24C
    uint8_t autoMode;                // 0xF264
    uint8_t padF265[3];
    int32_t autoSpeed;               // 0xF268
    ScriptSnapshot snapshot;         // 0xF26C
};

#pragma pack(pop)

static_assert(sizeof(GameState) == 88088, "the slot save file is the block byte for byte");
// The block is read and written as it lies in memory, so saves are the same files on every build
// only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "GameState is stored little-endian");
static_assert(offsetof(GameState, layers) == 0x0100);
static_assert(offsetof(GameState, unused9900) == 0x9900);
static_assert(offsetof(GameState, machineWords) == 0x9A00);
static_assert(offsetof(GameState, machineRunning) == 0x9A0C);
static_assert(offsetof(GameState, windowX) == 0x9A10 && offsetof(GameState, windowY) == 0x9A14);
static_assert(offsetof(GameState, bgmOnce) == 0x9A18 && offsetof(GameState, unused9A19) == 0x9A19);
static_assert(offsetof(GameState, bgmName) == 0x9A20 && offsetof(GameState, bgmPlaying) == 0x9B20);
static_assert(offsetof(GameState, textStore) == 0x9B21);
static_assert(offsetof(GameState, effects) == 0xDAE0);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, rainLayer) == 0xDAE4);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, snowOn) == 0xDAE8);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, crowdShadowLayer) == 0xDAFC);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, sunOn) == 0xDB01);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, sunLayer) == 0xDB04);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, leafLayer) == 0xDB0C);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, filmOn) == 0xDB11);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, filmLayer) == 0xDB14);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, wingOn) == 0xDB18);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, reservedDB1C) == 0xDB1C);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, reservedLayer) == 0xDB20);
static_assert(offsetof(GameState, effects) + offsetof(EffectState, reservedDB24) == 0xDB24);
static_assert(offsetof(GameState, moviePlaying) == 0xDB28 && offsetof(GameState, unusedDB29) == 0xDB29);
static_assert(offsetof(GameState, movieSlot) == 0xDF2C);
static_assert(offsetof(GameState, blackLevel) == 0xDF30 && offsetof(GameState, blackStep) == 0xDF34);
static_assert(offsetof(GameState, whiteLevel) == 0xDF38 && offsetof(GameState, whiteStep) == 0xDF3C);
static_assert(offsetof(GameState, reverseLevel) == 0xDF40 && offsetof(GameState, waitFrames) == 0xDF44);
static_assert(offsetof(GameState, debugWindowOpen) == 0xDF48);
static_assert(offsetof(GameState, clickWaitMark1) == 0xDF49 && offsetof(GameState, clickWaitMark2) == 0xDF4A);
static_assert(offsetof(GameState, camera) == 0xDF4C);
static_assert(offsetof(GameState, camera) + offsetof(CameraState, setX) == 0xDF58);
static_assert(offsetof(GameState, camera) + offsetof(CameraState, motionTime) == 0xDF68);
static_assert(offsetof(GameState, camera) + offsetof(CameraState, motionEnd) == 0xDF6C);
static_assert(offsetof(GameState, camera) + offsetof(CameraState, moving) == 0xDF70);
static_assert(offsetof(GameState, camera) + offsetof(CameraState, animationKind) == 0xDF74);
static_assert(offsetof(GameState, speakerShown) == 0xDF78 && offsetof(GameState, speakerName) == 0xDF79);
static_assert(offsetof(GameState, textWindowX) == 0xE07C && offsetof(GameState, textWindowY) == 0xE080);
static_assert(offsetof(GameState, sidebarEnabled) == 0xE084 && offsetof(GameState, sidebarMouse) == 0xE088);
static_assert(offsetof(GameState, novelMode) == 0xE0A8 && offsetof(GameState, newPage) == 0xE0A9);
static_assert(offsetof(GameState, choiceActive) == 0xE0AA && offsetof(GameState, unusedE0AC) == 0xE0AC);
static_assert(offsetof(GameState, quake) == 0xE0B0 && offsetof(GameState, colorFilter) == 0xE0BC);
static_assert(offsetof(GameState, voicePrefixes) == 0xE0C8);
static_assert(offsetof(GameState, voiceOnceSet) == 0xF148 && offsetof(GameState, voiceOnceName) == 0xF149);
static_assert(offsetof(GameState, windowAnim) == 0xF24C);
static_assert(offsetof(GameState, windowAnim) + offsetof(WindowAnimation, alpha) == 0xF25C);
static_assert(offsetof(GameState, windowAnim) + offsetof(WindowAnimation, state) == 0xF260);
static_assert(offsetof(GameState, autoMode) == 0xF264 && offsetof(GameState, autoSpeed) == 0xF268);
static_assert(offsetof(GameState, snapshot) == 0xF26C);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, stackTop) == 0x1326C);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, textStoreUsed) == 0x13270);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, currentNode) == 0x13274);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, frameBase) == 0x13278);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, functionName) == 0x1327C);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, frames) == 0x1337C);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, callDepth) == 0x157FC);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, scriptFingerprint) == 0x15800);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, rightOperand) == 0x15808);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, leftOperand) == 0x1580C);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, currentFunction) == 0x15810);
static_assert(offsetof(GameState, snapshot) + offsetof(ScriptSnapshot, reserved15814) == 0x15814);

// The live block, which every component reads and writes, and the save-point copy, written only
// by the script machine's snapshot and read only by the saves.
extern GameState gGameState;
extern GameState gSavePoint;
inline GameState& LiveState() { return gGameState; }
inline GameState& SavePointState() { return gSavePoint; }
