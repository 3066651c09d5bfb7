// Every file of the public corpus through the reader and the writer, checked against giflib as the
// independent decoder: decoded indices and palettes, which files are refused and why, and which
// blocks survive a read and write.
#include <gtest/gtest.h>

#ifdef VARIVEZ_HAVE_GIFLIB

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "GifLibReader.h"
#include "GifTestFiles.h"
#include "OvErrorOf.h"
#include "OvImageTestSupport.h"
#include "OvCode/OvGIFComment.h"
#include "OvCode/OvGIFFile.h"

using gif_test::Bytes;
using gif_test::TempFile;

namespace {

std::string CorpusDir()
{
    const char* override = std::getenv("VARIVEZ_CORPUS_DIR");
    return override ? override : VARIVEZ_CORPUS_DIR;
}

struct ManifestRow {
    std::string path;
    std::string malformed;
    std::string quirks;
};

std::vector<ManifestRow> ReadManifest()
{
    std::ifstream in(CorpusDir() + "/MANIFEST.tsv");
    std::vector<ManifestRow> rows;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> columns;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        if (columns.size() >= 18) rows.push_back({columns[0], columns[16], columns[17]});
    }
    return rows;
}

// Where the reader and giflib disagree about a file, and why. Each reason is a rule of the reader.
struct Disagreement {
    const char* path;
    std::uint32_t ourError;  // errNone: we read the file and giflib refuses it
    const char* reason;
};

const Disagreement kDisagreements[] = {
    {"pillow/hopper_zero_comment_subblocks.gif", errNone, "zero bytes between blocks are skipped"},
    {"pygif-test-suite/image-outside-bg.gif", errBadData, "frame outside the logical screen"},
    {"wuffs/artificial-gif/frame-out-of-bounds.gif", errBadData, "frame outside the logical screen"},
    {"pygif-test-suite/max-codes.gif", errNone,
     "minimum code size 11 fits the 4097-entry table; only sizes above 11 are refused (giflib stops at 8)"},
    {"pygif-test-suite/no-data.gif", errNone, "a stream without images opens with frame count 0"},
    {"pygif-test-suite/zero-size.gif", errNone, "a stream without images opens with frame count 0"},
    {"wuffs/artificial-gif/no-frames.gif", errNone, "a stream without images opens with frame count 0"},
};

// Files the reader accepts and the writer cannot write back, and why.
const Disagreement kWriteRefusals[] = {
    {"gifsicle/007-alltransp--x.gif", errBadValue, "no color table at all: the frame's palette is empty"},
    {"pillow/no_palette.gif", errBadValue, "no color table at all: the frame's palette is empty"},
    {"wuffs/artificial-gif/empty-palette.gif", errBadValue, "frame 2 has no color table at all: empty palette"},
};

// Tolerated oddities that must read without error.
const char* const kQuirkFiles[] = {
    "debian-imagemagick-demo/tile.gif",                    // a zero byte after the LZW end code
    "debian-doc-demos/deken.gif",                          // the same, in several frames
    "debian-wordpress/icon_cry.gif",                       // end code written at the previous code width
    "image-gif/gifplayer-muybridge.gif",                   // the same
    "debian-tk/mickey.gif",                                // bytes after the trailer
    "giflib/porsche.gif",                                  // the same
    "wuffs/artificial-gif/multiple-graphic-controls.gif",  // two control extensions before one image
    "pillow/duplicate_number_of_loops.gif",                // two looping blocks, the later one counts
    "pygif-test-suite/extra-data.gif",                     // bytes after the LZW end code
};

const Disagreement* FindIn(const Disagreement* begin, const Disagreement* end, const std::string& path)
{
    for (const Disagreement* d = begin; d != end; ++d) {
        if (path == d->path) return d;
    }
    return nullptr;
}

// Under the sanitizers the large animations are checked on their first frames only, so the suite
// stays quick; the plain build checks every frame of every file.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kPixelBudget = 4'000'000;
#else
constexpr std::uint64_t kPixelBudget = UINT64_MAX;
#endif

// How many leading frames fit the pixel budget (at least one); every frame when giflib could not
// read the file, since only small malformed files are in that group.
std::uint32_t FramesToCheck(const giflib_view::Gif& reference)
{
    if (!reference.ok) return UINT32_MAX;
    std::uint64_t pixels = 0;
    std::uint32_t count = 0;
    for (const auto& frame : reference.frames) {
        pixels += std::uint64_t(frame.width) * frame.height;
        if (count > 0 && pixels > kPixelBudget) break;
        ++count;
    }
    return count;
}

Bytes PaletteOf(const OvColorTable& table)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(table.GetEntries());
    return Bytes(data, data + 3 * table.GetCount());
}

// The outcome of reading a file's frames and writing them straight into a new stream.
struct RoundTrip {
    std::uint32_t readError = errNone;
    std::uint32_t writeError = errNone;
    std::uint32_t frames = 0;         // frames read and written
    std::vector<Bytes> indices;       // kept only when giflib could not read the original
    Bytes written;
};

// Compares each decoded frame with giflib's on the way, when giflib read the original.
RoundTrip ReadAndWrite(const std::string& path, const giflib_view::Gif& reference)
{
    RoundTrip trip;
    TempFile out;
    OvGIFFile reader, writer;
    trip.readError = ErrorCodeOf([&] {
        reader.SetPath(path.c_str());
        reader.Open(OvFile::ModeRead, 1, 0);
        trip.frames = std::min(reader.GetFrameCount(), FramesToCheck(reference));
        writer.SetPath(out.Path().c_str());
        writer.SetScreenSize(reader.screenWidth, reader.screenHeight);
        writer.SetGlobalInfo(reader.GetGlobalInfo());
        writer.SetFrameCount(trip.frames);
        writer.Open(OvFile::ModeWrite, 1, 0);
        for (std::uint32_t i = 0; i < trip.frames; ++i) {
            const auto image = reader.ReadNextFrame();
            if (reference.ok) {
                EXPECT_EQ(StoreBytes(*image), reference.frames.at(i).indices) << "frame " << i;
                EXPECT_EQ(PaletteOf(image->GetColorTable()), reference.frames.at(i).palette) << "frame " << i;
            } else {
                trip.indices.push_back(StoreBytes(*image));
            }
            if (trip.writeError == errNone) {
                trip.writeError = ErrorCodeOf([&] { writer.WriteFrame(*image, *image->GetInfo()); });
            }
        }
        reader.Close();
        writer.Close();
    });
    trip.written = out.Contents();
    return trip;
}

using giflib_view::Extension;

bool SameExtensions(const std::vector<Extension>& a, const std::vector<Extension>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].label != b[i].label || a[i].subBlocks != b[i].subBlocks) return false;
    }
    return true;
}

// The blocks the writer must produce before each frame, worked out from giflib's view of the
// original: the loop count in a NETSCAPE2.0 block, whichever looping block held it, and every
// non-empty comment before the first frame (comments cut anew into 255-byte sub-blocks), then per
// frame the last control extension before its image.
std::vector<std::vector<Extension>> ExpectedExtensions(const giflib_view::Gif& original, std::uint32_t frames)
{
    std::vector<Extension> first;
    if (const std::optional<int> loopCount = giflib_view::LoopCount(original)) first.push_back(giflib_view::WrittenLoopBlock(*loopCount));
    for (const Extension& extension : giflib_view::AllExtensions(original)) {
        if (extension.label != 0xFE) continue;
        const Bytes text = extension.Joined();
        Extension comment{0xFE, {}};
        for (std::size_t offset = 0; offset < text.size(); offset += 255) {
            comment.subBlocks.emplace_back(text.begin() + offset, text.begin() + std::min(text.size(), offset + 255));
        }
        if (!text.empty()) first.push_back(comment);
    }
    std::vector<std::vector<Extension>> expected(frames);
    if (frames > 0) expected[0] = first;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const Extension* control = nullptr;
        for (const auto& extension : original.frames[i].extensionsBefore) {
            if (extension.label == 0xF9) control = &extension;
        }
        if (!control) continue;
        Bytes fields = control->subBlocks.at(0);
        fields.at(0) &= 0x1F;  // the reserved bits are not kept
        expected[i].push_back(Extension{0xF9, {fields}});
    }
    return expected;
}

// The screen descriptor's fields; resolution and sort flag only exist beside a global table.
std::tuple<int, int, int, int, bool, int, bool> ScreenFields(const giflib_view::Gif& gif)
{
    return {gif.screenWidth,       gif.screenHeight,
            gif.backgroundIndex,   gif.aspectByte,
            gif.hasGlobalTable,    gif.hasGlobalTable ? gif.colorResolution : 0,
            gif.globalSorted};
}

std::tuple<int, int, int, int, bool, bool, bool> DescriptorFields(const giflib_view::Frame& frame)
{
    return {frame.left, frame.top, frame.width, frame.height, frame.interlaced, frame.hasLocalTable, frame.localSorted};
}

// The stream written from a file that giflib also read: same header fields, frames and indices,
// and exactly the expected blocks.
void CheckRoundTrip(const Bytes& originalBytes, const giflib_view::Gif& original, const RoundTrip& trip)
{
    const giflib_view::Gif written = giflib_view::Slurp(trip.written);
    ASSERT_TRUE(written.ok) << "giflib error " << written.error;
    EXPECT_EQ(Bytes(trip.written.begin(), trip.written.begin() + 6), Bytes(originalBytes.begin(), originalBytes.begin() + 6));
    EXPECT_EQ(ScreenFields(written), ScreenFields(original));
    EXPECT_EQ(written.globalTable, original.globalTable);
    ASSERT_EQ(written.frames.size(), trip.frames);
    const auto expected = ExpectedExtensions(original, trip.frames);
    for (std::uint32_t i = 0; i < trip.frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(DescriptorFields(written.frames[i]), DescriptorFields(original.frames[i]));
        EXPECT_EQ(written.frames[i].palette, original.frames[i].palette);
        EXPECT_EQ(written.frames[i].indices, original.frames[i].indices);
        EXPECT_TRUE(SameExtensions(written.frames[i].extensionsBefore, expected[i]));
    }
    EXPECT_TRUE(written.extensionsAfterLastFrame.empty());
}

}  // namespace

TEST(OvGIFCorpusTest, EveryFileReadsAsGiflibAndWritesBackTheListedBlocks)
{
    if (!std::filesystem::exists(CorpusDir())) GTEST_SKIP() << "no corpus at " << CorpusDir();
    const auto rows = ReadManifest();
    ASSERT_FALSE(rows.empty());
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string path = CorpusDir() + "/" + row.path;
        const Bytes bytes = gif_test::ReadAll(path);
        const giflib_view::Gif reference = giflib_view::Slurp(bytes);
        const RoundTrip trip = ReadAndWrite(path, reference);
        const bool weRead = trip.readError == errNone;

        const Disagreement* disagreement = FindIn(std::begin(kDisagreements), std::end(kDisagreements), row.path);
        if (disagreement) {
            EXPECT_NE(weRead, reference.ok) << "listed as a disagreement: " << disagreement->reason;
            EXPECT_EQ(trip.readError, disagreement->ourError) << disagreement->reason;
        } else {
            EXPECT_EQ(weRead, reference.ok) << "our error " << trip.readError << ", giflib error " << reference.error;
        }
        for (const char* quirk : kQuirkFiles) {
            if (row.path == quirk) {
                EXPECT_TRUE(weRead) << "error " << trip.readError;
            }
        }
        if (!weRead || trip.frames == 0) continue;

        const Disagreement* refusal = FindIn(std::begin(kWriteRefusals), std::end(kWriteRefusals), row.path);
        EXPECT_EQ(trip.writeError, refusal ? refusal->ourError : std::uint32_t(errNone)) << (refusal ? refusal->reason : "");
        if (trip.writeError != errNone) continue;
        if (reference.ok) {
            CheckRoundTrip(bytes, reference, trip);
        } else {
            // giflib cannot read the original, but reads the written stream to what we decoded.
            const giflib_view::Gif written = giflib_view::Slurp(trip.written);
            ASSERT_TRUE(written.ok) << "giflib error " << written.error;
            ASSERT_EQ(written.frames.size(), trip.indices.size());
            for (std::size_t i = 0; i < trip.indices.size(); ++i) EXPECT_EQ(written.frames[i].indices, trip.indices[i]);
        }
    }
}

// Every file the manifest marks as malformed goes through the reader (under the sanitizers too,
// since no pixel budget applies to them) and is refused with a clear error or read as giflib reads it.
TEST(OvGIFCorpusTest, MalformedFilesAreRefusedCleanly)
{
    if (!std::filesystem::exists(CorpusDir())) GTEST_SKIP() << "no corpus at " << CorpusDir();
    std::size_t malformed = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (row.malformed.rfind("yes", 0) != 0) continue;
        ++malformed;
        SCOPED_TRACE(row.path);
        OvGIFFile reader;
        const std::uint32_t error = ErrorCodeOf([&] {
            reader.SetPath((CorpusDir() + "/" + row.path).c_str());
            reader.Open(OvFile::ModeRead, 1, 0);
            for (std::uint32_t i = 0; i < reader.GetFrameCount(); ++i) reader.ReadNextFrame();
            reader.Close();
        });
        EXPECT_TRUE(error == errNone || error == errBadData || error == errEndOfFile) << "error " << error;
    }
    EXPECT_GT(malformed, 0u);
}

#endif
