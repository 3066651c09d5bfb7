/*
 * Reads a GIF with giflib and copies what giflib found into the plain Gif, Frame and Extension
 * structures, so that tests never touch giflib's types. The path overload loads the whole file and
 * hands its bytes to the byte overload. The byte overload feeds giflib from memory through
 * ReadFromMemory, has Convert copy the result, and only then closes giflib's handle. LoopCount and
 * WrittenLoopBlock read and build the looping application extension in giflib's
 * split-into-sub-blocks form, so the two can be compared directly.
 */
#include "GifLibReader.h"

#ifdef VARIVEZ_HAVE_GIFLIB

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace giflib_view {

std::vector<std::uint8_t> Extension::Joined() const
{
    std::vector<std::uint8_t> joined;
    for (const auto& block : subBlocks) joined.insert(joined.end(), block.begin(), block.end());
    return joined;
}

namespace {

struct MemoryInput {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count)
{
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    // position only ever grows by what was taken, so it never passes size and this subtraction
    // cannot wrap. Near the end fewer than count bytes are copied (zero once all are used), and
    // that shorter count is returned.
    const std::size_t available = input->bytes->size() - input->position;
    const std::size_t taken = std::min<std::size_t>(available, std::size_t(count));
    std::memcpy(buffer, input->bytes->data() + input->position, taken);
    input->position += taken;
    return int(taken);
}

std::vector<std::uint8_t> PaletteBytes(const ColorMapObject* map)
{
    std::vector<std::uint8_t> bytes;
    if (!map) return bytes;
    for (int i = 0; i < map->ColorCount; ++i) {
        bytes.push_back(map->Colors[i].Red);
        bytes.push_back(map->Colors[i].Green);
        bytes.push_back(map->Colors[i].Blue);
    }
    return bytes;
}

// giflib lists each sub-block separately; a block labelled CONTINUE_EXT_FUNC_CODE continues the
// extension before it.
std::vector<Extension> Extensions(const ExtensionBlock* blocks, int count)
{
    std::vector<Extension> extensions;
    for (int i = 0; i < count; ++i) {
        const auto& block = blocks[i];
        // A continuation with nothing before it starts an extension of its own, labelled
        // CONTINUE_EXT_FUNC_CODE, so its bytes are still kept.
        if (block.Function != CONTINUE_EXT_FUNC_CODE || extensions.empty()) {
            extensions.push_back({block.Function, {}});
        }
        extensions.back().subBlocks.emplace_back(block.Bytes, block.Bytes + block.ByteCount);
    }
    return extensions;
}

Gif Convert(GifFileType* file, bool ok)
{
    Gif gif;
    gif.ok = ok;
    // The screen fields and the error code are copied even when slurping failed. Frames are copied
    // only when the whole stream was read.
    gif.error = file->Error;
    gif.screenWidth = file->SWidth;
    gif.screenHeight = file->SHeight;
    gif.colorResolution = file->SColorResolution;
    gif.backgroundIndex = file->SBackGroundColor;
    gif.aspectByte = file->AspectByte;
    gif.hasGlobalTable = file->SColorMap != nullptr;
    gif.globalSorted = gif.hasGlobalTable && file->SColorMap->SortFlag;
    gif.globalTable = PaletteBytes(file->SColorMap);
    if (!ok) return gif;
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& saved = file->SavedImages[i];
        const GifImageDesc& desc = saved.ImageDesc;
        Frame frame;
        frame.left = desc.Left;
        frame.top = desc.Top;
        frame.width = desc.Width;
        frame.height = desc.Height;
        frame.interlaced = desc.Interlace;
        frame.hasLocalTable = desc.ColorMap != nullptr;
        frame.localSorted = frame.hasLocalTable && desc.ColorMap->SortFlag;
        // The palette is the local table, else the global one, else empty. Draw in the tests reads
        // an empty palette as black.
        frame.palette = PaletteBytes(desc.ColorMap ? desc.ColorMap : file->SColorMap);
        const std::size_t pixels = std::size_t(desc.Width) * std::size_t(desc.Height);
        // A frame without raster bits keeps empty indices instead of width × height of them.
        if (saved.RasterBits) frame.indices.assign(saved.RasterBits, saved.RasterBits + pixels);
        frame.extensionsBefore = Extensions(saved.ExtensionBlocks, saved.ExtensionBlockCount);
        gif.frames.push_back(std::move(frame));
    }
    // These are the blocks giflib files after the last frame, which this code keeps as
    // extensionsAfterLastFrame.
    gif.extensionsAfterLastFrame = Extensions(file->ExtensionBlocks, file->ExtensionBlockCount);
    return gif;
}

}  // namespace

Gif Slurp(const std::vector<std::uint8_t>& bytes)
{
    MemoryInput input{&bytes, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&input, ReadFromMemory, &error);
    // When giflib cannot even open the stream, only the error code is filled in and ok stays
    // false.
    if (!file) {
        Gif gif;
        gif.error = error;
        return gif;
    }
    const bool ok = DGifSlurp(file) == GIF_OK;
    Gif gif = Convert(file, ok);
    // The handle is closed after Convert, because Convert reads from it. The close's own error
    // code is not passed on.
    DGifCloseFile(file, &error);
    return gif;
}

Gif Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // An unreadable path yields no bytes, which then go through the byte overload like any other
    // short stream.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Slurp(bytes);
}

std::vector<Extension> AllExtensions(const Gif& gif)
{
    std::vector<Extension> all;
    for (const auto& frame : gif.frames) all.insert(all.end(), frame.extensionsBefore.begin(), frame.extensionsBefore.end());
    all.insert(all.end(), gif.extensionsAfterLastFrame.begin(), gif.extensionsAfterLastFrame.end());
    return all;
}

std::optional<int> LoopCount(const Gif& gif)
{
    std::optional<int> loopCount;
    for (const auto& extension : AllExtensions(gif)) {
        if (extension.label != APPLICATION_EXT_FUNC_CODE || extension.subBlocks.size() < 2) continue;
        const std::string identifier(extension.subBlocks[0].begin(), extension.subBlocks[0].end());
        const auto& data = extension.subBlocks[1];
        // A later matching block overwrites an earlier one, so the last wins. The count is
        // little-endian: data 1, 16, 0 gives 16.
        if ((identifier == "NETSCAPE2.0" || identifier == "ANIMEXTS1.0") && data.size() == 3) loopCount = data[1] | (data[2] << 8);
    }
    return loopCount;
}

Extension WrittenLoopBlock(int loopCount)
{
    const std::string identifier = "NETSCAPE2.0";
    // The count is split low byte first: 300 becomes 44, 1.
    return {APPLICATION_EXT_FUNC_CODE,
            {{identifier.begin(), identifier.end()}, {1, std::uint8_t(loopCount & 0xFF), std::uint8_t(loopCount >> 8)}}};
}

}  // namespace giflib_view

#endif
