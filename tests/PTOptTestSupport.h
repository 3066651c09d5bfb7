// Test support for the engine: a host that records backups and serves preferences, and small
// hand-made frames and animations whose every pixel, table entry and frame field is chosen.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OvCode/OvAnimation.h"
#include "OvCode/OvGIFComment.h"
#include "OvCode/OvGIFFrame.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvGIFGlobalInfo.h"
#include "OvCode/OvIndexedImage.h"
#include "PTOptAccess.h"
#include "PTOptHost.h"

class RecordingHost : public PTOptHost {
public:
    void MakeBackup(const char* fileName) override
    {
        backups.push_back(fileName);
        if (failBackup) throw OV_ERROR(errGeneral);
    }
    bool ReadNumber(const char* name, std::uint32_t& value) override
    {
        reads.push_back(name);
        const auto found = numbers.find(name);
        if (found == numbers.end()) return false;
        value = found->second;
        return true;
    }

    std::vector<std::string> backups;
    std::vector<std::string> reads;
    std::map<std::string, std::uint32_t> numbers;
    bool failBackup = false;
};

inline OvColorTable TableOf(std::initializer_list<OvColor> colors)
{
    OvColorTable table(static_cast<std::uint32_t>(colors.size()));
    std::uint32_t i = 0;
    for (const OvColor& color : colors) table.SetColor(i++, color);
    return table;
}

inline OvColor Gray(std::uint8_t level)
{
    return {level, level, level};
}

struct FrameSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<std::uint8_t> pixels;        // row-major; pixels equal to the transparent index are transparent
    OvColorTable table = TableOf({Gray(0)});
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint32_t disposal = 0;
    std::uint16_t delay = 0;
    bool hasTransparency = false;
    std::uint8_t transparentIndex = 0;
};

inline std::unique_ptr<OvGIFFrame> MakeFrame(const FrameSpec& frameSpec)
{
    OvIndexedImage image(frameSpec.width, frameSpec.height, &frameSpec.table);
    {
        const OvPixelLock lock(image);
        for (std::uint32_t r = 0; r < frameSpec.height; ++r)
            for (std::uint32_t c = 0; c < frameSpec.width; ++c) lock.Row(r)[c] = frameSpec.pixels.at(r * frameSpec.width + c);
    }
    auto info = std::make_unique<OvGIFFrameInfo>();
    info->left = frameSpec.left;
    info->top = frameSpec.top;
    info->width = static_cast<std::uint16_t>(frameSpec.width);
    info->height = static_cast<std::uint16_t>(frameSpec.height);
    info->colorTable = frameSpec.table;
    info->disposal = frameSpec.disposal;
    info->delay = frameSpec.delay;
    info->hasTransparency = frameSpec.hasTransparency;
    info->transparentIndex = frameSpec.transparentIndex;
    image.SetInfo(std::move(info));
    return std::make_unique<OvGIFFrame>(image);
}

// An animation on a screen of the given size with a GIF 89a global information (no global table
// unless one is given) and the frames in order.
inline std::unique_ptr<OvAnimation> MakeAnimation(std::uint32_t width, std::uint32_t height,
                                                  const std::vector<FrameSpec>& frames,
                                                  const OvColorTable* globalTable = nullptr)
{
    auto animation = std::make_unique<OvAnimation>();
    animation->SetSize(width, height);
    auto global = std::make_unique<OvGIFGlobalInfo>();
    global->version = 1;
    global->colorResolution = 8;
    if (globalTable) {
        global->hasColorTable = true;
        global->colorTable = *globalTable;
        global->colorCount = static_cast<std::uint16_t>(globalTable->GetCount());
    }
    animation->SetGlobalInfo(std::move(global));
    for (const FrameSpec& frameSpec : frames) animation->AppendFrame(MakeFrame(frameSpec), false);
    return animation;
}

inline void AddComment(OvAnimation& animation, const std::string& text)
{
    GIFGlobalInfoOf(animation).AddComment(std::make_unique<OvGIFComment>(
        static_cast<std::uint32_t>(text.size()), reinterpret_cast<const std::uint8_t*>(text.data())));
}

inline std::vector<std::uint8_t> PixelsOf(const OvIndexedImage& image)
{
    std::vector<std::uint8_t> pixels;
    const OvPixelLock lock(image);
    for (std::uint32_t r = 0; r < image.GetHeight(); ++r)
        pixels.insert(pixels.end(), lock.Row(r), lock.Row(r) + image.GetWidth());
    return pixels;
}

// 1 for every opaque pixel, 0 for every transparent one, row-major.
inline std::vector<int> OpaqueMapOf(const OvGIFFrame& frame)
{
    const OvBitmapImage& mask = frame.GetMask();
    std::vector<int> opaque;
    const OvPixelLock lock(mask);
    for (std::uint32_t r = 0; r < mask.GetHeight(); ++r)
        for (std::uint32_t c = 0; c < mask.GetWidth(); ++c) opaque.push_back(mask.LogicalValueAt(lock.Row(r), c) ? 1 : 0);
    return opaque;
}

inline std::vector<OvColor> ColorsOf(const OvColorTable& table)
{
    return {table.GetEntries(), table.GetEntries() + table.GetCount()};
}

// A lone 6 x 4 frame at (1, 2) on a 10 x 10 screen whose opaque pixels are the 2 x 2 block at its
// columns 2 to 3, rows 1 to 2, and a long comment so that a rewrite always finds a smaller stream.
inline std::unique_ptr<OvAnimation> BorderedSingleImage()
{
    const OvColorTable table = TableOf({{200, 0, 0}, {0, 0, 200}});
    std::vector<std::uint8_t> pixels(24, 1);
    for (std::uint32_t r = 1; r <= 2; ++r)
        for (std::uint32_t c = 2; c <= 3; ++c) pixels[r * 6 + c] = 0;
    auto animation = MakeAnimation(10, 10, {FrameSpec{.width = 6, .height = 4, .pixels = pixels, .table = table, .left = 1,
                                                      .top = 2, .hasTransparency = true, .transparentIndex = 1}},
                                   &table);
    AddComment(*animation, std::string(200, 'x'));
    return animation;
}
