// The OpenGL device behind the game library's Direct3D mode: one shader that multiplies a texel
// (or nothing) by the vertex colour, a streaming vertex buffer for quads, the blend states of
// the five blend modes, filtering, the 2D view, the 3D camera, clearing, read-back and swap.
#include "platform/Kiln3D.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <vector>

#include "platform/KilnCamera.h"
#include "platform/KilnLog.h"
#include "platform/KilnMath.h"

namespace {

constexpr int kBatchQuads = 4096; // quads per draw call; 16384 vertices fit 16-bit indices

// The single state record of the device, kept in gDevice. Its GL names are valid only on the
// context stored with them, so readiness is judged by comparing that context with the current one,
// not by the flag alone. Settings such as blend mode, filter, camera and view size can be stored
// before any GL object exists.
struct Device {
    bool ready = false;
    bool failed = false; // Init failed once: logged, not tried again on this context
    // The context the objects were built on, or on which building them failed.
    SDL_GLContext context = nullptr;
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    // Uniform locations, looked up once after linking; GL ignores a write to location -1.
    GLint texelScale = -1;
    GLint textured = -1;
    GLint sampler = -1;
    int blendMode = 1;
    bool filter = true;
    bool vsync = false;
    // Zero means that no size has been set; Init then takes the drawable's size, and the getters
    // answer 640 and 480 until it has.
    float viewWidth = 0.0f;
    float viewHeight = 0.0f;
    int camera = -1;
    bool inScene = false;
};

Device gDevice;

// Positions pass through untouched, because the quads arrive already in clip space. Locations 0, 1
// and 2 must match the attribute numbers in SetupVertexArray, and the output names must match the
// fragment shader's inputs. The text starts right after the opening bracket since #version has to
// come before any other statement.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec2 aTexel;
layout(location = 2) in vec4 aColour;
uniform vec2 uTexelScale;
out vec2 vUv;
out vec4 vColour;
void main()
{
    gl_Position = aPosition;
    vUv = aTexel * uTexelScale;
    vColour = aColour;
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec2 vUv;
in vec4 vColour;
uniform sampler2D uTexture;
uniform int uTextured;
out vec4 oColour;
void main()
{
    oColour = uTextured != 0 ? texture(uTexture, vUv) * vColour : vColour;
}
)";

// Returns the shader's name, or 0 after logging the compiler's message; GL does not hand out 0 as
// a shader name, so callers can test for it.
GLuint CompileShader(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[1024] = {};
        glGetShaderInfoLog(shader, sizeof text - 1, nullptr, text);
        KilnLog::Error("Kiln3D: shader does not compile: %s", text);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Compiles both stages before testing either, so errors in both are logged in one run. On any
// failure what was made is deleted and 0 is returned.
GLuint BuildProgram()
{
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here; GL keeps them until the program itself
    // is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        KilnLog::Error("Kiln3D: shader program does not link");
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Sets the factors for source and destination, where the source is the shader's output. For
// example, mode 3 gives destination times source, and mode 4 gives (1 - destination) times source,
// so drawing white inverts the picture. An unknown mode leaves the previous factors in force.
void ApplyBlend(int mode)
{
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    switch (mode) {
    case 0: glBlendFunc(GL_ONE, GL_ZERO); break;
    case 1: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case 2: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
    case 3: glBlendFunc(GL_ZERO, GL_SRC_COLOR); break;
    case 4: glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO); break;
    default: break;
    }
}

// Records the vertex layout and the index buffer in one vertex array, so that DrawQuads has only
// to bind that. The attribute pointers remember the buffer's name, not its storage, and so stay
// valid when DrawQuads gives the same buffer new storage.
void SetupVertexArray()
{
    glGenVertexArrays(1, &gDevice.vertexArray);
    glBindVertexArray(gDevice.vertexArray);
    glGenBuffers(1, &gDevice.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, gDevice.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(KilnVertex) * 4 * kBatchQuads, nullptr, GL_STREAM_DRAW);
    const GLsizei stride = sizeof(KilnVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(KilnVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(KilnVertex, u)));
    // The ARGB word's bytes in memory are blue, green, red, alpha: GL_BGRA reorders them.
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(KilnVertex, colour)));

    std::vector<uint16_t> indices(static_cast<size_t>(kBatchQuads) * 6);
    for (int q = 0; q < kBatchQuads; ++q) {
        const uint16_t base = static_cast<uint16_t>(q * 4);
        uint16_t* i = &indices[static_cast<size_t>(q) * 6];
        // Two triangles share the edge between top-right and bottom-left. Quad 1 has base 4 and
        // gives 4, 5, 6 and 6, 5, 7; the last quad ends at vertex 16383.
        i[0] = base; i[1] = base + 1; i[2] = base + 2;
        i[3] = base + 2; i[4] = base + 1; i[5] = base + 3;
    }
    glGenBuffers(1, &gDevice.indexBuffer);
    // This binding is part of the vertex array's state, so it must happen while the array is
    // bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gDevice.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
}

} // namespace

namespace Kiln3D {

// Cheap once the device is ready on the current context, so each drawing call can start with it.
// On a different context the objects are built again.
bool Init()
{
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (gDevice.ready && gDevice.context == current) return true;
    if (!current) return false;
    if (gDevice.failed && gDevice.context == current) return false;
    if (gDevice.ready) {
        // A new context: the old objects died with the old one.
        const int blend = gDevice.blendMode;
        const bool filter = gDevice.filter;
        const int camera = gDevice.camera;
        gDevice = Device{};
        gDevice.blendMode = blend;
        gDevice.filter = filter;
        gDevice.camera = camera;
    }
    // Stored before the build, so that a failure is tied to this context and another one gets its
    // own attempt.
    gDevice.context = current;
    gDevice.program = BuildProgram();
    if (!gDevice.program) {
        gDevice.failed = true;
        return false;
    }
    gDevice.texelScale = glGetUniformLocation(gDevice.program, "uTexelScale");
    gDevice.textured = glGetUniformLocation(gDevice.program, "uTextured");
    gDevice.sampler = glGetUniformLocation(gDevice.program, "uTexture");
    SetupVertexArray();
    // glUniform1i writes to the program in use, so the program is selected first. Sampler value 0
    // means texture unit 0, the unit DrawQuads binds to.
    glUseProgram(gDevice.program);
    glUniform1i(gDevice.sampler, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    ApplyBlend(gDevice.blendMode);
    int w = 0, h = 0;
    GetBackBufferSize(&w, &h);
    if (gDevice.viewWidth <= 0.0f || gDevice.viewHeight <= 0.0f) {
        gDevice.viewWidth = static_cast<float>(w > 0 ? w : 640);
        gDevice.viewHeight = static_cast<float>(h > 0 ? h : 480);
    }
    glViewport(0, 0, w, h);
    if (gDevice.vsync) SDL_GL_SetSwapInterval(1);
    gDevice.ready = true;
    return true;
}

// Objects are deleted only while their own context is current, since the same numbers on another
// context could name other objects. The state goes back to its defaults in either case.
void Shutdown()
{
    if (gDevice.ready && SDL_GL_GetCurrentContext() == gDevice.context) {
        glDeleteBuffers(1, &gDevice.vertexBuffer);
        glDeleteBuffers(1, &gDevice.indexBuffer);
        glDeleteVertexArrays(1, &gDevice.vertexArray);
        glDeleteProgram(gDevice.program);
    }
    gDevice = Device{};
}

bool IsReady() { return gDevice.ready && SDL_GL_GetCurrentContext() == gDevice.context; }

void EnableEmulationMode() {}

// The wish is remembered, so a call before the device exists takes effect when Init sets the swap
// interval.
void EnableWaitVSync()
{
    gDevice.vsync = true;
    if (IsReady()) SDL_GL_SetSwapInterval(1);
}

// A size of zero or less leaves that axis as it was. The GL viewport is not touched: the view size
// only scales coordinates on the CPU, so quads built earlier keep their place.
void SetViewParameters(int mode, float width, float height, float depth)
{
    if (width > 0.0f) gDevice.viewWidth = width;
    if (height > 0.0f) gDevice.viewHeight = height;
}

float GetViewWidth() { return gDevice.viewWidth > 0.0f ? gDevice.viewWidth : 640.0f; }
float GetViewHeight() { return gDevice.viewHeight > 0.0f ? gDevice.viewHeight : 480.0f; }

bool BeginScene()
{
    if (!Init()) return false;
    int w = 0, h = 0;
    GetBackBufferSize(&w, &h);
    // The viewport is set again for each scene, so it follows a drawable whose size has changed.
    glViewport(0, 0, w, h);
    gDevice.inScene = true;
    return true;
}

void EndScene()
{
    if (IsReady()) glFlush();
    gDevice.inScene = false;
}

void Present()
{
    if (!IsReady()) return;
    if (SDL_Window* window = SDL_GL_GetCurrentWindow()) SDL_GL_SwapWindow(window);
}

// A call without the target flag, or with a rectangle that covers no whole pixel, draws nothing
// and still counts as success.
bool Clear(int flags, uint32_t colour, float depth, int stencil, const RectF* rect)
{
    if (!Init()) return false;
    if (!(flags & kClearTarget)) return true;
    glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                 (colour & 0xFF) / 255.0f, ((colour >> 24) & 0xFF) / 255.0f);
    if (rect) {
        int w = 0, h = 0;
        GetBackBufferSize(&w, &h);
        const float sx = w / GetViewWidth();
        const float sy = h / GetViewHeight();
        // View coordinates become drawable pixels, cut to whole numbers. With a 640 x 480 view on
        // a 1280 x 960 drawable, the box (10, 20, 100, 50) gives left 20, top 40, right 220,
        // bottom 140.
        const int left = static_cast<int>(rect->x * sx);
        const int top = static_cast<int>(rect->y * sy);
        const int right = static_cast<int>((rect->x + rect->w) * sx);
        const int bottom = static_cast<int>((rect->y + rect->h) * sy);
        if (right <= left || bottom <= top) return true;
        // glClear ignores the viewport but obeys the scissor. GL counts rows from the bottom,
        // hence h - bottom: the box above starts at row 960 - 140 = 820. The test is switched off
        // again so that later draws are not cut.
        glEnable(GL_SCISSOR_TEST);
        glScissor(left, h - bottom, right - left, bottom - top);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    } else {
        glClear(GL_COLOR_BUFFER_BIT);
    }
    return true;
}

// The mode is stored even without a ready device; Init and DrawQuads apply it later.
void SetBlendingType(int mode)
{
    if (mode < 0 || mode > 4) return;
    gDevice.blendMode = mode;
    if (IsReady()) ApplyBlend(mode);
}

int GetBlendingType() { return gDevice.blendMode; }

// Makes no GL call; the next textured DrawQuads puts it into effect.
void SetFilterEnable(bool on) { gDevice.filter = on; }
void SetCamera(int camera) { gDevice.camera = camera; }

void TransformPoint(float x, float y, float z, float out[4])
{
    KilnCamera::Transform(KilnCamera::GetViewProjection(gDevice.camera), x, y, z, out);
}

// On false the outputs are left untouched, and a null output is skipped. A point beyond the sides
// of the view still returns true, with coordinates outside it.
bool ProjectPoint(float x, float y, float z, float* sx, float* sy, float* depth)
{
    float clip[4];
    TransformPoint(x, y, z, clip);
    // Written as a negated comparison so that a w that is not a number is refused too, before
    // anything is divided by it.
    if (!(clip[3] > 0.0f) || clip[2] < 0.0f) return false;
    // Clip -1 to 1 becomes 0 to the view size, with y flipped. In a 640 x 480 view, clip x = 2, y
    // = 2, w = 4 gives 0.5 on both axes, so the point lands at (480, 120).
    if (sx) *sx = (clip[0] / clip[3] + 1.0f) * 0.5f * GetViewWidth();
    if (sy) *sy = (1.0f - clip[1] / clip[3]) * 0.5f * GetViewHeight();
    if (depth) *depth = clip[3];
    return true;
}

void DrawQuads(const KilnVertex* vertices, int quadCount, unsigned texture, int textureWidth,
               int textureHeight)
{
    if (quadCount <= 0 || !vertices || !Init()) return;
    // Program, buffers and blending are set on every call, so the draw does not depend on what
    // other code on this context left bound.
    glUseProgram(gDevice.program);
    glBindVertexArray(gDevice.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, gDevice.vertexBuffer);
    ApplyBlend(gDevice.blendMode);
    glActiveTexture(GL_TEXTURE0);
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLint filter = gDevice.filter ? GL_LINEAR : GL_NEAREST;
        // Filtering belongs to the texture object in GL, so it is written to whichever texture is
        // bound now.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glUniform1i(gDevice.textured, 1);
        // Texel coordinates are divided by the texture's size in the shader: u = 64 on a texture
        // 256 wide samples at 0.25.
        glUniform2f(gDevice.texelScale, textureWidth > 0 ? 1.0f / textureWidth : 0.0f,
                    textureHeight > 0 ? 1.0f / textureHeight : 0.0f);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glUniform1i(gDevice.textured, 0);
        glUniform2f(gDevice.texelScale, 0.0f, 0.0f);
    }
    // Splits long runs so that the indices suffice: 10000 quads go out as 4096, 4096 and 1808.
    // Batches keep the order of the input, which blending relies on.
    for (int done = 0; done < quadCount; done += kBatchQuads) {
        const int n = std::min(kBatchQuads, quadCount - done);
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(sizeof(KilnVertex)) * 4 * n;
        // A fresh store each batch, so a draw still reading the old contents never stalls us.
        glBufferData(GL_ARRAY_BUFFER, bytes, vertices + static_cast<size_t>(done) * 4, GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, nullptr);
    }
}

// With w = 1 there is no perspective. The view size is read here, so it must be set before the
// quads are built.
void MakeScreenQuad(KilnVertex out[4], const float xs[4], const float ys[4], float u0, float v0,
                    float u1, float v1, uint32_t colour)
{
    const float us[4] = {u0, u1, u0, u1};
    const float vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) out[i] = {ClipX(xs[i]), ClipY(ys[i]), 0.0f, 1.0f, us[i], vs[i], colour};
}

void MakeScreenBox(KilnVertex out[4], float x, float y, float w, float h, float u0, float v0,
                   float u1, float v1, uint32_t colour)
{
    const float xs[4] = {x, x + w, x, x + w};
    const float ys[4] = {y, y, y + h, y + h};
    MakeScreenQuad(out, xs, ys, u0, v0, u1, v1, colour);
}

// The cast wraps the angle into one turn, so -16384 becomes 49152. A quarter turn of 16384 moves a
// corner 10 to the right of the centre to 10 below it.
void TurnBox(float x, float y, float w, float h, int angle, float cx, float cy, float xs[4], float ys[4])
{
    const uint16_t a = static_cast<uint16_t>(angle);
    const float c = KilnMath::Cos(a);
    const float s = KilnMath::Sin(a);
    const float bx[4] = {x, x + w, x, x + w};
    const float by[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i) {
        const float dx = bx[i] - cx;
        const float dy = by[i] - cy;
        xs[i] = cx + dx * c - dy * s;
        ys[i] = cy + dx * s + dy * c;
    }
}

// Without a current window both sizes are 0; null outputs are skipped.
void GetBackBufferSize(int* width, int* height)
{
    int w = 0, h = 0;
    if (SDL_Window* window = SDL_GL_GetCurrentWindow()) SDL_GL_GetDrawableSize(window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

bool ReadPixels(uint32_t* out, int width, int height)
{
    if (!out || width <= 0 || height <= 0 || !Init()) return false;
    int w = 0, h = 0;
    GetBackBufferSize(&w, &h);
    const int cw = std::min(width, w);
    const int ch = std::min(height, h);
    if (cw <= 0 || ch <= 0) return false;
    // Rows are read tightly packed at the clipped width, while out keeps a stride of width pixels.
    std::vector<uint32_t> rows(static_cast<size_t>(cw) * ch);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The window's top rows are the highest in GL, so reading starts at h - ch. For 100 rows of a
    // 480-row drawable that is row 380, and the last row read, 99, becomes row 0 of out.
    glReadPixels(0, h - ch, cw, ch, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < ch; ++y) {
        const uint32_t* src = &rows[static_cast<size_t>(ch - 1 - y) * cw];
        std::copy(src, src + cw, out + static_cast<size_t>(y) * width);
    }
    return true;
}

} // namespace Kiln3D
