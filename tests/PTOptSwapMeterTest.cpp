// The fast measured reordering against the straightforward one (a whole-frame estimate per candidate):
// the swap meter's verdicts and counts on hand-made frames, and the reordered pixels of corpus frames.
// The whole corpus is walked when VARIVEZ_FULL_CORPUS is set; otherwise a CI-sized share of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "GifLibReader.h"
#include "OvCode/OvColorTable.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvPixelPairScan.h"
#include "OvCode/OvRealImage.h"
#include "PTOptEstimate.h"
#include "PTOptReorder.h"
#include "PTOptSwapMeter.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

struct MeterCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t colorCount;
    bool interlaced;
    std::uint32_t runLength;  // indices repeat in runs of about this length, so swaps can pay off
    // Indices are drawn below this when set: a frame may hold indices beyond its color table, which
    // the code stream carries as prefixes of their own, next to the codes of the same numbers.
    std::uint32_t indexLimit = 0;
};

// Runs of random indices below colorCount (or indexLimit); a fixed seed keeps every run of the test
// the same.
Pixels RunsOfIndices(const MeterCase& c, std::uint32_t seed)
{
    const std::uint32_t limit = c.indexLimit != 0 ? c.indexLimit : c.colorCount;
    std::mt19937 random(seed);
    Pixels pixels(std::size_t{c.width} * c.height);
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (random() % c.runLength == 0) value = static_cast<std::uint8_t>(random() % limit);
        pixels[i] = value;
    }
    return pixels;
}

struct Trial {
    std::uint32_t x;
    std::uint32_t y;
};

// Spread-out pairs of every row (not only scan candidates).
std::vector<Trial> SpreadOutTrials(const MeterCase& c)
{
    const std::uint32_t trials = 400;
    const std::uint64_t pairs = std::uint64_t{c.width - 1} * c.height;
    std::vector<Trial> spread;
    for (std::uint32_t t = 0; t < trials; ++t) {
        const std::uint64_t pair = ((pairs * t) / trials + t % 7) % pairs;
        spread.push_back({static_cast<std::uint32_t>(pair % (c.width - 1)), static_cast<std::uint32_t>(pair / (c.width - 1))});
    }
    return spread;
}

// Each trial is checked against a whole-frame estimate of the pixels as they would stand, keeping the
// swaps the estimate keeps. The meter is built plain, or told of candidates from the middle of the
// trials on, so its counters are parked there and the earlier trials start them again.
TEST(PTOptSwapMeter, VerdictsAndCountsMatchWholeFrameEstimates)
{
    const MeterCase cases[] = {
        {"few colors, no clear code", 40, 30, 4, false, 3},
        {"few colors interlaced", 40, 30, 4, true, 3},
        {"full table, many clear codes", 160, 120, 256, false, 2},
        {"full table interlaced", 160, 120, 256, true, 2},
        {"mid table, long runs", 300, 60, 16, false, 6},
        {"two colors", 64, 19, 2, true, 4},
        {"indices beyond the table, many clear codes", 200, 100, 4, false, 2, 40},
        {"indices beyond the table interlaced", 120, 60, 16, true, 2, 256},
    };
    for (const MeterCase& c : cases) {
        const std::vector<Trial> trials = SpreadOutTrials(c);
        for (const bool parked : {false, true}) {
            const std::string name = std::string(c.name) + (parked ? ", parked" : "");
            Pixels pixels = RunsOfIndices(c, c.width * 31 + c.height);
            const auto estimate = [&] {
                return EstimateLZWBits(pixels.data(), c.width, c.height, c.width, c.colorCount, c.interlaced);
            };
            std::vector<OvPairPosition> candidates;
            if (parked) {
                for (std::size_t t = trials.size() / 2; t < trials.size(); ++t) candidates.push_back({trials[t].x, trials[t].y});
            }
            PTOptSwapMeter meter(pixels.data(), c.width, c.height, c.width, c.colorCount, c.interlaced, candidates);
            std::uint32_t best = estimate();
            ASSERT_EQ(meter.Best(), best) << name;
            std::uint32_t kept = 0, undone = 0;
            for (std::size_t t = 0; t < trials.size(); ++t) {
                std::uint8_t* at = pixels.data() + std::size_t{trials[t].y} * c.width + trials[t].x;
                std::swap(at[0], at[1]);
                const std::uint32_t bits = estimate();
                const bool keep = bits < best;
                if (keep) {
                    best = bits;
                } else {
                    std::swap(at[0], at[1]);
                }
                ASSERT_EQ(meter.KeepsSwap(trials[t].x, trials[t].y), keep) << name << " trial " << t;
                ASSERT_EQ(meter.Best(), best) << name << " trial " << t;
                (keep ? kept : undone) += 1;
            }
            EXPECT_GT(kept, 0u) << name;
            EXPECT_GT(undone, 0u) << name;
        }
    }
}

std::unique_ptr<OvIndexedImage> MakeImage(std::uint32_t width, std::uint32_t height, const Pixels& pixels,
                                          const std::vector<std::uint8_t>& palette, bool interlaced)
{
    const auto count = static_cast<std::uint32_t>(palette.size() / 3);
    OvColorTable table(count);
    for (std::uint32_t i = 0; i < count; ++i) table.SetColor(i, {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    auto image = std::make_unique<OvIndexedImage>(width, height, &table);
    auto info = std::make_unique<OvGIFFrameInfo>();
    info->interlaced = interlaced;
    image->SetInfo(std::move(info));
    const OvPixelLock lock(*image);
    std::copy(pixels.begin(), pixels.end(), lock.Base());
    return image;
}

Pixels PixelsOf(const OvIndexedImage& image)
{
    const OvPixelLock lock(image);
    return Pixels(lock.Base(), lock.Base() + std::size_t{image.GetHeight()} * image.GetRowBytes());
}

// Both paths on copies of the same frame must leave the same pixels.
void ExpectSameReordering(const std::string& where, std::uint32_t width, std::uint32_t height, const Pixels& pixels,
                          const std::vector<std::uint8_t>& palette, bool interlaced,
                          std::optional<std::uint8_t> transparentIndex)
{
    const auto fast = MakeImage(width, height, pixels, palette, interlaced);
    const auto reference = MakeImage(width, height, pixels, palette, interlaced);
    if (transparentIndex) {
        ReorderPixelPairsKeeping(*fast, *transparentIndex);
    } else {
        ReorderPixelPairs(*fast);
    }
    ReorderPixelPairsByFullEstimate(*reference, transparentIndex);
    EXPECT_EQ(PixelsOf(*fast), PixelsOf(*reference)) << where;
}

// Near grays, so every pair of entries is close and every area smooth: most A B A patterns are candidates.
std::vector<std::uint8_t> NearGrayPalette(std::uint32_t count)
{
    std::vector<std::uint8_t> palette;
    for (std::uint32_t i = 0; i < count; ++i) palette.insert(palette.end(), 3, static_cast<std::uint8_t>(100 + i));
    return palette;
}

TEST(ReorderPixelPairs, FastPathKeepsTheSwapsOfTheFullEstimateOnHandMadeFrames)
{
    const MeterCase cases[] = {
        {"busy small", 41, 23, 3, false, 2},
        {"busy small interlaced", 41, 23, 3, true, 2},
        {"clears", 150, 90, 200, false, 2},
        {"clears interlaced", 150, 90, 200, true, 2},
        {"runs", 120, 70, 8, false, 4},
    };
    for (const MeterCase& c : cases) {
        const Pixels pixels = RunsOfIndices(c, c.height * 7 + c.colorCount);
        const std::vector<std::uint8_t> palette = NearGrayPalette(c.colorCount);
        for (const std::optional<std::uint8_t> transparent : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{1}})
            ExpectSameReordering(c.name, c.width, c.height, pixels, palette, c.interlaced, transparent);
    }
}

#ifdef VARIVEZ_HAVE_GIFLIB

// The transparent index of a frame's graphic control extension, when its flag is set.
std::optional<std::uint8_t> TransparentIndexOf(const giflib_view::Frame& frame)
{
    for (const giflib_view::Extension& extension : frame.extensionsBefore) {
        const std::vector<std::uint8_t> data = extension.Joined();
        if (extension.label == 0xF9 && data.size() >= 4 && (data[0] & 1) != 0) return data[3];
    }
    return std::nullopt;
}

bool FullCorpusWanted()
{
    return std::getenv("VARIVEZ_FULL_CORPUS") != nullptr;
}

// The reference costs about candidates x pixels per frame. In CI the walk keeps to the smaller files
// and stops once this much of that work is done for plain and for interlaced frames.
constexpr std::uint64_t kCiReferenceWork = 12'000'000;
constexpr std::uintmax_t kCiLargestFileBytes = 300'000;

struct CorpusWalk {
    std::uint64_t work[2] = {0, 0};  // plain, interlaced
    std::size_t measured[2] = {0, 0};

    bool Full() const { return !FullCorpusWanted() && work[0] >= kCiReferenceWork && work[1] >= kCiReferenceWork; }
    bool Takes(std::uint64_t frameWork, bool interlaced) const
    {
        return FullCorpusWanted() || work[interlaced] + frameWork <= kCiReferenceWork;
    }
};

std::vector<std::filesystem::path> CorpusFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VARIVEZ_CORPUS_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".gif" &&
            (FullCorpusWanted() || entry.file_size() <= kCiLargestFileBytes))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReorderPixelPairs, FastPathKeepsTheSwapsOfTheFullEstimateOnCorpusFrames)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    CorpusWalk walk;
    for (const auto& path : CorpusFiles()) {
        const giflib_view::Gif gif = giflib_view::Slurp(path.string());
        if (!gif.ok) continue;
        for (std::size_t index = 0; index < gif.frames.size() && !walk.Full(); ++index) {
            const giflib_view::Frame& frame = gif.frames[index];
            const auto width = static_cast<std::uint32_t>(frame.width);
            const auto height = static_cast<std::uint32_t>(frame.height);
            if (frame.palette.empty() || width < 5 || height < 3) continue;
            const auto probe = MakeImage(width, height, frame.indices, frame.palette, frame.interlaced);
            const std::uint64_t frameWork = std::uint64_t{CountSwapCandidates(*probe)} * width * height;
            // Nothing to measure, or the greedy pass, which both paths share.
            if (frameWork == 0 || frameWork > 24'800'000) continue;
            if (!walk.Takes(frameWork, frame.interlaced)) continue;
            walk.work[frame.interlaced] += frameWork;
            ++walk.measured[frame.interlaced];
            ExpectSameReordering(path.string() + " frame " + std::to_string(index), width, height, frame.indices,
                                 frame.palette, frame.interlaced, TransparentIndexOf(frame));
        }
    }
    std::cout << "[ measured ] " << walk.measured[0] << " plain and " << walk.measured[1]
              << " interlaced frames, reference work " << walk.work[0] + walk.work[1]
              << (FullCorpusWanted() ? " (whole corpus)" : " (CI share; VARIVEZ_FULL_CORPUS=1 for all)") << "\n";
    EXPECT_GT(walk.measured[0], 10u);
    EXPECT_GT(walk.measured[1], 0u);
}

#endif

}  // namespace
