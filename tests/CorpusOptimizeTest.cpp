// End to end over the public corpus: every file the reader accepts is optimized on a copy through
// varivez-cli, and the result is checked with giflib, an independent decoder: still a GIF, the same
// frames, delays and loop count, not larger, and, composited frame by frame as a viewer shows it,
// close to the original in PSNR. The colour changes the optimizer may make (128 shared colours,
// near-black and near-white snapping, 28 levels of frame differencing, pixel-pair swaps) cost a few
// dB; an error of 28 levels on every pixel would be 19.2 dB, so a frame below kMinPSNR is wrong.
//
// The optimized build checks the whole corpus. The sanitizer build (VARIVEZ_SANITIZE) checks the
// representative subset kSanitizerSubset only: the whole corpus there takes several minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "CliRunner.h"
#include "GifLibReader.h"

#if defined(VARIVEZ_CLI_PATH) && defined(VARIVEZ_HAVE_GIFLIB)

namespace {

constexpr double kMinPSNR = 24.0;
// Identical frames have an infinite PSNR; they count as this for the mean.
constexpr double kIdenticalPSNR = 99.0;

#ifdef VARIVEZ_SANITIZED_BUILD
// Single images and animations, global and local tables, interlacing, transparency, every disposal,
// a large photo-like frame and malformed streams.
const char* const kSanitizerSubset[] = {
    "debian-apache2-icons",
    "debian-tk",
    "pygif-test-suite",
};
#endif

using Pixel = std::array<std::uint8_t, 3>;
using Canvas = std::vector<Pixel>;

// What shows where no frame has drawn (and where disposal 2 clears): a colour no optimizer step
// moves towards, the same for both files.
constexpr Pixel kNothing{255, 0, 255};

struct Control {
    int disposal = 0;
    int delay = 0;
    std::optional<int> transparentIndex;
};

Control ControlOf(const giflib_view::Frame& frame)
{
    Control control;
    for (const auto& extension : frame.extensionsBefore) {
        if (extension.label != 0xF9) continue;
        const std::vector<std::uint8_t> bytes = extension.Joined();
        if (bytes.size() < 4) continue;
        control.disposal = (bytes[0] >> 2) & 7;
        control.delay = bytes[1] | (bytes[2] << 8);
        if (bytes[0] & 1) control.transparentIndex = bytes[3];
    }
    return control;
}

void Draw(Canvas& canvas, const giflib_view::Gif& gif, const giflib_view::Frame& frame, const Control& control)
{
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const int screenX = frame.left + x, screenY = frame.top + y;
            if (screenX >= gif.screenWidth || screenY >= gif.screenHeight) continue;
            const std::uint8_t index = frame.indices[std::size_t(y) * std::size_t(frame.width) + std::size_t(x)];
            if (control.transparentIndex == index) continue;
            // An index beyond the palette shows as black.
            const std::size_t at = std::size_t(index) * 3;
            const Pixel color = at + 2 < frame.palette.size() ? Pixel{frame.palette[at], frame.palette[at + 1], frame.palette[at + 2]} : Pixel{0, 0, 0};
            canvas[std::size_t(screenY) * std::size_t(gif.screenWidth) + std::size_t(screenX)] = color;
        }
    }
}

void Clear(Canvas& canvas, const giflib_view::Gif& gif, const giflib_view::Frame& frame)
{
    for (int y = frame.top; y < std::min(frame.top + frame.height, gif.screenHeight); ++y) {
        for (int x = frame.left; x < std::min(frame.left + frame.width, gif.screenWidth); ++x) {
            canvas[std::size_t(y) * std::size_t(gif.screenWidth) + std::size_t(x)] = kNothing;
        }
    }
}

// The screen after every frame, disposal methods honoured as a viewer does.
std::vector<Canvas> Composite(const giflib_view::Gif& gif)
{
    std::vector<Canvas> shown;
    Canvas canvas(std::size_t(gif.screenWidth) * std::size_t(gif.screenHeight), kNothing);
    for (const auto& frame : gif.frames) {
        const Control control = ControlOf(frame);
        const Canvas before = canvas;
        Draw(canvas, gif, frame, control);
        shown.push_back(canvas);
        if (control.disposal == 2) Clear(canvas, gif, frame);
        if (control.disposal == 3) canvas = before;
    }
    return shown;
}

double PSNR(const Canvas& a, const Canvas& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const double difference = double(a[i][c]) - double(b[i][c]);
            squares += difference * difference;
        }
    }
    if (squares == 0 || a.empty()) return kIdenticalPSNR;
    return std::min(kIdenticalPSNR, 10.0 * std::log10(255.0 * 255.0 * 3.0 * double(a.size()) / squares));
}

// Names listed in the environment variable VARIVEZ_CORPUS_FILES (separated by commas; a name is a
// relative path or the start of one, such as a folder) narrow the run down to those files, to look
// at a few of them quickly. Unset or empty, every file counts.
bool Chosen(const std::string& relative)
{
    const char* const chosen = std::getenv("VARIVEZ_CORPUS_FILES");
    if (chosen == nullptr || *chosen == 0) return true;
    std::istringstream names(chosen);
    for (std::string name; std::getline(names, name, ',');) {
        if (!name.empty() && relative.rfind(name, 0) == 0) return true;
    }
    return false;
}

// The corpus files (relative paths) the run looks at.
std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VARIVEZ_CORPUS_DIR)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
        const std::string relative = std::filesystem::relative(entry.path(), VARIVEZ_CORPUS_DIR).string();
#ifdef VARIVEZ_SANITIZED_BUILD
        const std::string folder = relative.substr(0, relative.find('/'));
        if (std::find(std::begin(kSanitizerSubset), std::end(kSanitizerSubset), folder) == std::end(kSanitizerSubset)) continue;
#endif
        if (Chosen(relative)) files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Figures {
    std::size_t files = 0, compared = 0, frames = 0;
    double psnrSum = 0, worstPSNR = kIdenticalPSNR;
    std::string worstFrame;
    std::uintmax_t before = 0, after = 0;
};

void CheckOptimized(const std::string& name, const std::filesystem::path& original, const std::filesystem::path& result, Figures& figures)
{
    SCOPED_TRACE(name);
    const giflib_view::Gif before = giflib_view::Slurp(original.string());
    const giflib_view::Gif after = giflib_view::Slurp(result.string());
    ASSERT_TRUE(after.ok) << "giflib error " << after.error;
    const auto sizeBefore = std::filesystem::file_size(original), sizeAfter = std::filesystem::file_size(result);
    EXPECT_LE(sizeAfter, sizeBefore);
    ++figures.files;
    figures.before += sizeBefore;
    figures.after += sizeAfter;
    // A stream giflib cannot read itself gives nothing to compare with.
    if (!before.ok) return;
    ++figures.compared;
    ASSERT_EQ(after.frames.size(), before.frames.size());
    EXPECT_EQ(after.screenWidth, before.screenWidth);
    EXPECT_EQ(after.screenHeight, before.screenHeight);
    EXPECT_EQ(giflib_view::LoopCount(after), giflib_view::LoopCount(before));
    for (std::size_t i = 0; i < before.frames.size(); ++i) {
        EXPECT_EQ(ControlOf(after.frames[i]).delay, ControlOf(before.frames[i]).delay) << "frame " << i;
    }
    const std::vector<Canvas> shownBefore = Composite(before), shownAfter = Composite(after);
    for (std::size_t i = 0; i < shownBefore.size(); ++i) {
        const double psnr = PSNR(shownBefore[i], shownAfter[i]);
        EXPECT_GE(psnr, kMinPSNR) << "frame " << i;
        ++figures.frames;
        figures.psnrSum += psnr;
        if (psnr < figures.worstPSNR) {
            figures.worstPSNR = psnr;
            figures.worstFrame = name + " frame " + std::to_string(i);
        }
    }
}

TEST(CorpusOptimizeTest, OptimizedCorpusFilesShowWhatTheOriginalsShowInFewerBytes)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "corpus not found";
    CliSandbox sandbox;
    const std::vector<std::string> files = CorpusFiles();
    std::vector<std::string> arguments;
    for (const std::string& file : files) {
        const std::filesystem::path copy = sandbox.Work() / file;
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy_file(std::filesystem::path(VARIVEZ_CORPUS_DIR) / file, copy);
        // The corpus is kept read-only; its copies are the user's own files.
        std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        arguments.push_back(file);
    }
    const CliRun run = sandbox.Run(arguments);
    ASSERT_NE(run.status, 2) << run.err;

    Figures figures;
    std::size_t leftAlone = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || line.find(" GIF files: ") != std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        const std::string outcome = line.substr(colon + 2);
        // Not accepted by the reader: the file must be as it was.
        if (outcome.rfind("left alone", 0) == 0) {
            ++leftAlone;
            EXPECT_EQ(ReadFileBytes(sandbox.Work() / name), ReadFileBytes(std::filesystem::path(VARIVEZ_CORPUS_DIR) / name)) << name;
            continue;
        }
        CheckOptimized(name, std::filesystem::path(VARIVEZ_CORPUS_DIR) / name, sandbox.Work() / name, figures);
    }
    EXPECT_EQ(figures.files + leftAlone, files.size()) << run.out;
    ASSERT_GT(figures.frames, 0u);
    std::printf("corpus: %zu files optimized (%zu left alone), %zu compared over %zu frames; %ju -> %ju bytes (%.1f%% saved); "
                "PSNR mean %.2f dB, worst %.2f dB (%s)\n",
                figures.files, leftAlone, figures.compared, figures.frames, figures.before, figures.after,
                100.0 * double(figures.before - figures.after) / double(figures.before), figures.psnrSum / double(figures.frames),
                figures.worstPSNR, figures.worstFrame.c_str());
}

} // namespace

#endif
