// Writes a made-up screen recording as a GIF file, the same bytes for the same arguments: a text
// editor on a desktop in which lines are typed one character per frame, the cursor blinks, the mouse
// pointer wanders and the text scrolls up a line now and then. Every frame is stored whole, as
// recorders and `gifsicle -U` leave them, on one global table of 16 colors, looping forever.
//
// Usage: varivez_make_recording OUT.gif FRAMES [WIDTH HEIGHT]   (default 1280 x 720)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvGIFGlobalInfo.h"
#include "OvCode/OvIndexedImage.h"

namespace {

enum Color : std::uint8_t { desktop, window, titleBar, gutter, text, keyword, comment, cursorColor, pointer, shadow };
constexpr OvColor kPalette[16] = {
    {36, 52, 71},    {250, 250, 247}, {60, 63, 65},    {235, 235, 230}, {30, 30, 30},    {0, 92, 197},
    {106, 153, 85},  {20, 20, 20},    {255, 255, 255}, {120, 120, 120}, {200, 60, 60},   {220, 170, 30},
    {90, 90, 160},   {160, 200, 240}, {245, 222, 179}, {0, 0, 0},
};

constexpr std::uint32_t kGlyphWidth = 8, kLineHeight = 16, kMargin = 40, kTitle = 24, kGutter = 48;

// A small deterministic generator, so that the same arguments give the same file everywhere.
class Random {
public:
    std::uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }

private:
    std::uint32_t state = 12345;
};

class Screen {
public:
    Screen(std::uint32_t width, std::uint32_t height) : width(width), height(height), pixels(std::size_t(width) * height, desktop)
    {
        Fill(kMargin, kMargin, width - kMargin, height - kMargin, window);
        Fill(kMargin, kMargin, width - kMargin, kMargin + kTitle, titleBar);
        Fill(kMargin, kMargin + kTitle, kMargin + kGutter, height - kMargin, gutter);
        lines = (height - 2 * kMargin - kTitle) / kLineHeight;
        columns = (width - 2 * kMargin - kGutter) / kGlyphWidth - 2;
    }

    // One frame of typing: the next character, a new line at the end of one, a scroll at the bottom.
    void Advance(std::uint32_t frame)
    {
        ErasePointer();
        if (column == lineLength) NewLine();
        DrawGlyph(line, column, random.Next() % 7 == 0 ? keyword : (line % 5 == 4 ? comment : text), random.Next());
        ++column;
        DrawCursor(frame / 8 % 2 == 0);
        pointerX = (pointerX + 3 + random.Next() % 5) % (width - 12);
        pointerY = (pointerY + 1 + random.Next() % 3) % (height - 18);
        DrawPointer();
    }

    const std::uint8_t* Row(std::uint32_t y) const { return &pixels[std::size_t(y) * width]; }

private:
    void Fill(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom, std::uint8_t color)
    {
        for (std::uint32_t y = top; y < bottom; ++y) std::fill(&pixels[std::size_t(y) * width + left], &pixels[std::size_t(y) * width + right], color);
    }

    std::uint32_t TextLeft(std::uint32_t col) const { return kMargin + kGutter + kGlyphWidth * (col + 1); }
    std::uint32_t TextTop(std::uint32_t row) const { return kMargin + kTitle + kLineHeight * row; }

    // A glyph: a few strokes of a 6 x 10 cell chosen by bits.
    void DrawGlyph(std::uint32_t row, std::uint32_t col, std::uint8_t color, std::uint32_t bits)
    {
        const std::uint32_t left = TextLeft(col), top = TextTop(row) + 3;
        for (std::uint32_t y = 0; y < 10; ++y) {
            for (std::uint32_t x = 0; x < 6; ++x) {
                const bool stroke = (x == 0 && (bits & 1)) || (x == 5 && (bits & 2)) || (y == 0 && (bits & 4)) ||
                                    (y == 9 && (bits & 8)) || (y == 5 && (bits & 16)) || (x == 3 && (bits & 32));
                pixels[std::size_t(top + y) * width + left + x] = stroke ? color : std::uint8_t(window);
            }
        }
    }

    void DrawCursor(bool shown)
    {
        const std::uint8_t color = shown ? std::uint8_t(cursorColor) : std::uint8_t(window);
        Fill(TextLeft(column), TextTop(line) + 2, TextLeft(column) + 2, TextTop(line) + 14, color);
    }

    void NewLine()
    {
        DrawCursor(false);
        column = 0;
        lineLength = 8 + random.Next() % (columns - 8);
        if (line + 1 < lines) {
            ++line;
            return;
        }
        // Scrolls the text area up by one line.
        const std::uint32_t left = kMargin + kGutter, right = width - kMargin;
        for (std::uint32_t y = TextTop(0); y < TextTop(lines - 1); ++y)
            std::copy(&pixels[std::size_t(y + kLineHeight) * width + left], &pixels[std::size_t(y + kLineHeight) * width + right],
                      &pixels[std::size_t(y) * width + left]);
        Fill(left, TextTop(lines - 1), right, TextTop(lines), window);
    }

    // The pointer: an arrow of 12 x 18 pixels, with what it covers kept to be put back.
    void DrawPointer()
    {
        under.clear();
        for (std::uint32_t y = 0; y < 18; ++y) {
            for (std::uint32_t x = 0; x < 12; ++x) {
                std::uint8_t& pixel = pixels[std::size_t(pointerY + y) * width + pointerX + x];
                under.push_back(pixel);
                if (x <= y * 2 / 3) pixel = x == 0 || x == y * 2 / 3 ? shadow : pointer;
            }
        }
    }

    void ErasePointer()
    {
        if (under.empty()) return;
        std::size_t i = 0;
        for (std::uint32_t y = 0; y < 18; ++y)
            for (std::uint32_t x = 0; x < 12; ++x) pixels[std::size_t(pointerY + y) * width + pointerX + x] = under[i++];
    }

    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;
    std::uint32_t lines = 0, columns = 0;
    std::uint32_t line = 0, column = 0, lineLength = 0;
    std::uint32_t pointerX = 300, pointerY = 200;
    std::vector<std::uint8_t> under;
    Random random;
};

void WriteRecording(const char* path, std::uint32_t frameCount, std::uint32_t width, std::uint32_t height)
{
    OvColorTable palette(16);
    for (std::uint32_t i = 0; i < 16; ++i) palette.SetColor(i, kPalette[i]);
    auto global = std::make_unique<OvGIFGlobalInfo>();
    global->version = 1;
    global->colorResolution = 8;
    global->hasColorTable = true;
    global->colorCount = 16;
    global->colorTable.Assign(palette);
    global->hasLoopCount = true;
    OvGIFFile file;
    file.SetPath(path);
    file.SetScreenSize(width, height);
    file.SetGlobalInfo(std::move(global));
    file.SetFrameCount(frameCount);
    file.Open(OvFile::ModeWrite, 1, 0);
    Screen screen(width, height);
    OvIndexedImage image(width, height, &palette);
    for (std::uint32_t frame = 0; frame < frameCount; ++frame) {
        screen.Advance(frame);
        {
            const OvPixelLock lock(image);
            for (std::uint32_t y = 0; y < height; ++y) std::copy(screen.Row(y), screen.Row(y) + width, lock.Row(y));
        }
        OvGIFFrameInfo info;
        info.width = std::uint16_t(width);
        info.height = std::uint16_t(height);
        info.hasControl = true;
        info.delay = 4;
        info.disposal = 1;
        info.colorTable.Assign(palette);  // the global table's colors, not written with the frame
        file.WriteFrame(image, info);
    }
    file.Close();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s OUT.gif FRAMES [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const auto frames = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto width = argc == 5 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1280u;
    const auto height = argc == 5 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 720u;
    if (frames == 0 || width < 320 || height < 200 || width > 65535 || height > 65535) {
        std::fprintf(stderr, "%s: at least 1 frame of 320 x 200 to 65535 x 65535 pixels\n", argv[0]);
        return 2;
    }
    try {
        WriteRecording(argv[1], frames, width, height);
    } catch (const OvErrorCode& error) {
        std::fprintf(stderr, "%s: error %u writing %s\n", argv[0], error.GetCode(), argv[1]);
        return 1;
    }
    return 0;
}
