#include "OvCode/OvQuantOctree.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvNearestColor.h"
#include "OvCode/OvNew.h"
#include "OvCode/OvRGBImage.h"

namespace {

constexpr std::uint32_t kTreeDepth = 5;
constexpr std::uint32_t kPaletteEntries = 256;
constexpr std::uint32_t kSmallPaletteLimit = 32;
// Above this weight the products of the running average would risk leaving 32 bits, so both weights
// lose their low 10 bits for the computation.
constexpr std::uint32_t kLargeWeight = 0xF0000;

std::uint8_t AverageComponent(std::uint32_t old, std::uint32_t oldWeight, std::uint32_t added, std::uint32_t addedWeight)
{
    const std::uint64_t total = std::uint64_t{oldWeight} + addedWeight;
    const std::uint64_t sum = std::uint64_t{old} * oldWeight + std::uint64_t{added} * addedWeight + total / 2;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(sum / total, 255));
}

// The weighted average of two colors, rounded and capped, with large weights scaled down alike.
OvColor WeightedAverage(OvColor old, std::uint32_t oldWeight, OvColor added, std::uint32_t addedWeight)
{
    if (oldWeight > kLargeWeight || addedWeight > kLargeWeight) {
        oldWeight >>= 10;
        addedWeight >>= 10;
    }
    return {AverageComponent(old.red, oldWeight, added.red, addedWeight),
            AverageComponent(old.green, oldWeight, added.green, addedWeight),
            AverageComponent(old.blue, oldWeight, added.blue, addedWeight)};
}

OvColor NodeColor(const OvOctreeNode& node)
{
    return {node.red, node.green, node.blue};
}

void SetNodeColor(OvOctreeNode& node, OvColor color)
{
    node.red = color.red;
    node.green = color.green;
    node.blue = color.blue;
}

std::uint32_t Sum(OvColor color)
{
    return std::uint32_t{color.red} + color.green + color.blue;
}

std::uint32_t SquaredDifference(std::uint8_t a, std::uint8_t b)
{
    const std::int32_t difference = std::int32_t{a} - b;
    return static_cast<std::uint32_t>(difference * difference);
}

// One palette entry during the merge of close colors.
struct MergeEntry {
    OvColor color;
    std::uint32_t weight = 1;
    bool merged = false;
    bool isProtected = false;
};

// Snaps the lightest near-white entry to pure white and the darkest near-black entry to pure black
// and keeps both out of the merge, so that true black and white survive quantization.
void ProtectBlackAndWhite(std::vector<MergeEntry>& entries)
{
    MergeEntry* white = nullptr;
    MergeEntry* black = nullptr;
    for (MergeEntry& entry : entries) {
        const OvColor c = entry.color;
        if (c.red > 220 && c.green > 220 && c.blue > 220 && (!white || Sum(c) > Sum(white->color))) white = &entry;
    }
    if (white) *white = {{255, 255, 255}, 1, false, true};
    for (MergeEntry& entry : entries) {
        const OvColor c = entry.color;
        if (c.red < 40 && c.green < 40 && c.blue < 40 && (!black || Sum(c) < Sum(black->color))) black = &entry;
    }
    if (black) *black = {{0, 0, 0}, 1, false, true};
}

bool IsMergeable(const MergeEntry& entry)
{
    return !entry.merged && !entry.isProtected;
}

// Heavier entries accept only closer colors: the allowed squared difference shrinks with the weight.
std::uint32_t DistanceDivisor(std::uint32_t weight)
{
    static constexpr std::array<std::uint32_t, 9> kDivisors = {1, 1, 4, 8, 12, 16, 22, 27, 30};
    return kDivisors[std::min<std::uint32_t>(weight, 8)];
}

bool IsClose(OvColor a, OvColor b, std::uint32_t limit)
{
    return SquaredDifference(a.red, b.red) <= limit && SquaredDifference(a.green, b.green) <= limit &&
           SquaredDifference(a.blue, b.blue) <= limit;
}

// The smallest sweep threshold at which absorbed is close enough to kept: every channel's squared
// difference at most the threshold divided (in whole numbers) by kept's divisor.
std::uint32_t ThresholdToMerge(const MergeEntry& kept, const MergeEntry& absorbed)
{
    const std::uint32_t largest = std::max({SquaredDifference(kept.color.red, absorbed.color.red),
                                            SquaredDifference(kept.color.green, absorbed.color.green),
                                            SquaredDifference(kept.color.blue, absorbed.color.blue)});
    return largest * DistanceDivisor(kept.weight);
}

struct SweepResult {
    std::uint32_t remaining;       // entries still unmerged
    std::uint32_t smallestNeeded;  // when nothing merged: the least ThresholdToMerge of all pairs
};

constexpr std::uint32_t kNoPair = std::numeric_limits<std::uint32_t>::max();

// One sweep over all pairs, each entry absorbing the later ones close enough to it in turn.
SweepResult MergeSweep(std::vector<MergeEntry>& entries, std::uint32_t threshold, std::uint32_t remaining,
                       std::uint32_t target)
{
    const std::uint32_t before = remaining;
    std::uint32_t smallestNeeded = kNoPair;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        MergeEntry& kept = entries[i];
        // Only later entries are absorbed in kept's turn, so kept stays mergeable through it.
        if (!IsMergeable(kept)) continue;
        std::uint32_t limit = threshold / DistanceDivisor(kept.weight);
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            MergeEntry& absorbed = entries[j];
            if (!IsMergeable(absorbed)) continue;
            if (!IsClose(kept.color, absorbed.color, limit)) {
                if (remaining == before) smallestNeeded = std::min(smallestNeeded, ThresholdToMerge(kept, absorbed));
                continue;
            }
            kept.color = WeightedAverage(kept.color, kept.weight, absorbed.color, absorbed.weight);
            kept.weight += absorbed.weight;
            limit = threshold / DistanceDivisor(kept.weight);
            absorbed.merged = true;
            if (--remaining == target) return {remaining, kNoPair};
        }
    }
    return {remaining, smallestNeeded};
}

// The corner scores of the small palette; each returns a value where a larger one is a better pick.
using CornerScore = std::int32_t (*)(OvColor);
std::int32_t Dark(OvColor c) { return -static_cast<std::int32_t>(Sum(c)); }
std::int32_t Light(OvColor c) { return static_cast<std::int32_t>(Sum(c)) - 765; }
std::int32_t Green(OvColor c) { return c.green - c.red - c.blue + 510; }
std::int32_t Red(OvColor c) { return c.red - c.green - c.blue + 510; }
std::int32_t Blue(OvColor c) { return c.blue - c.red - c.green + 510; }
std::int32_t Yellow(OvColor c) { return c.red + c.green - c.blue + 255; }
std::int32_t Cyan(OvColor c) { return c.green + c.blue - c.red + 255; }
std::int32_t Magenta(OvColor c) { return c.red + c.blue - c.green + 255; }

constexpr std::array<CornerScore, 8> kCornerOrder = {Dark, Light, Green, Red, Blue, Yellow, Cyan, Magenta};
constexpr std::array<CornerScore, 8> kLightFirstOrder = {Light, Dark, Green, Red, Blue, Yellow, Cyan, Magenta};

struct SmallPalettePicker {
    std::array<OvColor, kSmallPaletteLimit> colors;
    std::array<std::uint32_t, kSmallPaletteLimit> marks{};
    std::vector<OvColor> output;

    // Marks the best unmarked entry for the score (the first one on a tie) and returns its position.
    std::uint32_t Pick(CornerScore score, std::uint32_t mark)
    {
        std::uint32_t best = kSmallPaletteLimit;
        for (std::uint32_t i = 0; i < kSmallPaletteLimit; ++i) {
            if (marks[i] != 0) continue;
            if (best == kSmallPaletteLimit || score(colors[i]) > score(colors[best])) best = i;
        }
        marks[best] = mark;
        return best;
    }

    template <class MarkOf>
    void PickSeries(const std::array<CornerScore, 8>& order, MarkOf markOf)
    {
        for (std::uint32_t k = 0; k < order.size(); ++k) Pick(order[k], markOf(k));
    }

    template <class Keep>
    void AppendMarked(Keep keep)
    {
        for (std::uint32_t i = 0; i < kSmallPaletteLimit; ++i)
            if (keep(marks[i])) output.push_back(colors[i]);
    }
};

}  // namespace

OvQuantOctree::OvQuantOctree() : listTail(&root), palette(OV_NEW(OvColorTable, kPaletteEntries)) {}

OvQuantOctree::~OvQuantOctree() = default;

void OvQuantOctree::AddImage(const OvImage& image)
{
    if (const auto* indexed = dynamic_cast<const OvIndexedImage*>(&image)) {
        AddIndexedImage(*indexed);
    } else if (const auto* rgb = dynamic_cast<const OvRGBImage*>(&image)) {
        AddRGBImage(*rgb);
    }
}

void OvQuantOctree::AddRGBImage(const OvRGBImage& image)
{
    if (image.GetWidth() == 0 || image.GetHeight() == 0) return;
    const OvPixelLock lock(image);
    for (std::uint32_t y = 0; y < image.GetHeight(); ++y) {
        const std::uint8_t* pixel = lock.Row(y);
        for (std::uint32_t x = 0; x < image.GetWidth(); ++x, pixel += 3)
            Insert({pixel[0], pixel[1], pixel[2]}, 1, Weighting::singlePixel);
    }
}

void OvQuantOctree::AddIndexedImage(const OvIndexedImage& image)
{
    // CountColorUse refuses empty images; an empty image simply has no colors to add.
    if (image.GetWidth() == 0 || image.GetHeight() == 0) return;
    std::array<std::uint32_t, 256> counts{};
    image.CountColorUse(counts.data());
    AddColorCounts(image.GetColorTable(), counts.data());
}

void OvQuantOctree::AddColorCounts(const OvColorTable& table, const std::uint32_t* counts)
{
    // Indices beyond the table are shown as black, so their pixels count as black.
    for (std::uint32_t index = 0; index < 256; ++index)
        if (counts[index] != 0) Insert(table.ColorOrBlack(index), counts[index], Weighting::weighted);
}

OvOctreeNode& OvQuantOctree::ChildFor(OvOctreeNode& node, std::uint32_t childIndex)
{
    auto& child = node.children[childIndex];
    if (!child) {
        child.reset(new (std::nothrow) OvOctreeNode);
        if (!child) throw OV_ERROR(errOutOfMemory);
        child->parent = &node;
        node.childMask |= static_cast<std::uint8_t>(1u << childIndex);
    }
    return *child;
}

void OvQuantOctree::Insert(OvColor color, std::uint32_t weight, Weighting weighting)
{
    OvOctreeNode* node = &root;
    for (std::uint32_t level = 0; level < kTreeDepth; ++level) node = &ChildFor(*node, CubeChildIndex(color, level));
    if (!node->isLeaf) {
        node->pixelCount = weight;
        SetNodeColor(*node, color);
        node->isLeaf = 1;
        AppendLeaf(*node);
        return;
    }
    // A single pixel no longer moves a leaf that already gathered this many pixels.
    const std::uint32_t averagedWeight =
        weighting == Weighting::singlePixel && node->pixelCount > kLargeWeight ? 0 : weight;
    SetNodeColor(*node, WeightedAverage(NodeColor(*node), node->pixelCount, color, averagedWeight));
    node->pixelCount += weight;
}

void OvQuantOctree::AppendLeaf(OvOctreeNode& node)
{
    node.previousLeaf = listTail;
    node.nextLeaf = &endNode;
    listTail->nextLeaf = &node;
    endNode.previousLeaf = &node;
    listTail = &node;
    ++leafCount;
}

void OvQuantOctree::ReplaceLeaf(OvOctreeNode& leaf, OvOctreeNode& replacement)
{
    replacement.previousLeaf = leaf.previousLeaf;
    replacement.nextLeaf = leaf.nextLeaf;
    leaf.previousLeaf->nextLeaf = &replacement;
    leaf.nextLeaf->previousLeaf = &replacement;
    if (listTail == &leaf) listTail = &replacement;
}

void OvQuantOctree::UnlinkLeaf(OvOctreeNode& leaf)
{
    leaf.previousLeaf->nextLeaf = leaf.nextLeaf;
    leaf.nextLeaf->previousLeaf = leaf.previousLeaf;
    if (listTail == &leaf) listTail = leaf.previousLeaf;
    --leafCount;
}

void OvQuantOctree::DeleteChild(OvOctreeNode& parent, const OvOctreeNode& child)
{
    for (std::uint32_t i = 0; i < parent.children.size(); ++i) {
        if (parent.children[i].get() != &child) continue;
        parent.childMask &= static_cast<std::uint8_t>(~(1u << i));
        parent.children[i].reset();
        return;
    }
}

std::uint16_t OvQuantOctree::ReduceTargetFor(std::uint32_t mergeTarget)
{
    static constexpr std::array<std::uint32_t, 5> kTargets = {80, 130, 256, 256, 256};
    std::uint32_t halvings = 0;
    for (std::uint32_t q = mergeTarget / 32; q != 0; q /= 2) ++halvings;
    const std::uint32_t k = halvings - 1;
    const std::uint32_t base = 1u << (k + 5);
    const std::uint32_t target = kTargets[k] + (kTargets[k + 1] - kTargets[k]) * (mergeTarget - base) / base;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::max(target, mergeTarget), 256));
}

std::unique_ptr<OvColorTable> OvQuantOctree::BuildPalette(std::uint32_t colors)
{
    // The palette was handed over by an earlier call; building again would write through nothing.
    if (!palette) throw OV_ERROR(errBadValue);
    mergeTarget = static_cast<std::uint16_t>(std::max(colors, kSmallPaletteLimit));
    reduceTarget = ReduceTargetFor(mergeTarget);
    Prune();
    WriteLeafColors();
    MergeCloseColors();
    if (colors < kSmallPaletteLimit) PickSmallPalette(colors == 1 ? 2 : colors);
    palette->SetCount(colors);
    return std::move(palette);
}

OvOctreeNode* OvQuantOctree::MergeIntoParent(OvOctreeNode& leaf)
{
    OvOctreeNode& parent = *leaf.parent;
    SetNodeColor(parent, WeightedAverage(NodeColor(parent), parent.pixelCount, NodeColor(leaf), leaf.pixelCount));
    parent.pixelCount += leaf.pixelCount;
    OvOctreeNode* continueAfter;
    if (!parent.isLeaf) {
        const bool wasLast = listTail == &leaf;
        ReplaceLeaf(leaf, parent);
        parent.isLeaf = 1;
        // The parent is examined next when it took the last place, so it can move up in this pass.
        continueAfter = wasLast ? parent.previousLeaf : &parent;
    } else {
        continueAfter = leaf.previousLeaf;
        UnlinkLeaf(leaf);
    }
    DeleteChild(parent, leaf);
    return continueAfter;
}

void OvQuantOctree::Prune()
{
    std::uint32_t threshold = 2;
    while (leafCount > reduceTarget) {
        std::uint32_t smallestKept = std::numeric_limits<std::uint32_t>::max();
        OvOctreeNode* node = root.nextLeaf;
        while (node && node != &endNode && leafCount > reduceTarget) {
            OvOctreeNode& leaf = *node;
            if (leaf.parent == &root || leaf.childMask != 0) {
                node = leaf.nextLeaf;
            } else if (leaf.pixelCount >= threshold) {
                smallestKept = std::min(smallestKept, leaf.pixelCount);
                node = leaf.nextLeaf;
            } else {
                node = MergeIntoParent(leaf)->nextLeaf;
            }
        }
        const bool movedPast = smallestKept != std::numeric_limits<std::uint32_t>::max() && smallestKept > threshold;
        threshold = (movedPast ? smallestKept : threshold) + 2;
    }
}

void OvQuantOctree::WriteLeafColors()
{
    for (std::uint32_t i = 0; i < kPaletteEntries; ++i) palette->SetColor(i, OvColor{});
    std::uint32_t index = 0;
    for (const OvOctreeNode* node = root.nextLeaf; node && node != &endNode && index < kPaletteEntries;
         node = node->nextLeaf)
        palette->SetColor(index++, NodeColor(*node));
}

void OvQuantOctree::MergeCloseColors()
{
    std::vector<MergeEntry> entries(reduceTarget);
    for (std::uint32_t i = 0; i < entries.size(); ++i) palette->GetColor(i, entries[i].color);
    ProtectBlackAndWhite(entries);

    // The threshold grows by half each time a sweep merges nothing. Such a sweep changes nothing,
    // so the sweeps that would follow it at thresholds still below its closest pair's need are
    // skipped: they would merge nothing either.
    std::uint32_t remaining = reduceTarget;
    std::uint32_t threshold = 10;
    while (remaining > mergeTarget) {
        const SweepResult sweep = MergeSweep(entries, threshold, remaining, mergeTarget);
        if (sweep.remaining == remaining) {
            // Fewer than two mergeable entries: no threshold would merge anything more.
            if (sweep.smallestNeeded == kNoPair) break;
            do threshold = threshold * 3 / 2;
            while (threshold < sweep.smallestNeeded);
        }
        remaining = sweep.remaining;
    }

    std::uint32_t front = 0;
    for (const MergeEntry& entry : entries)
        if (!entry.merged) palette->SetColor(front++, entry.color);
}

void OvQuantOctree::PickSmallPalette(std::uint32_t wanted)
{
    SmallPalettePicker picker;
    for (std::uint32_t i = 0; i < kSmallPaletteLimit; ++i) palette->GetColor(i, picker.colors[i]);

    for (CornerScore score : kCornerOrder) picker.output.push_back(picker.colors[picker.Pick(score, 1)]);
    if (wanted >= 9) {
        picker.PickSeries(kCornerOrder, [](std::uint32_t k) { return 9 - k; });
        if (wanted < 24) {
            picker.PickSeries(kLightFirstOrder, [](std::uint32_t k) { return 10 + k; });
            if (wanted < 17)
                picker.AppendMarked([wanted](std::uint32_t mark) { return mark >= 10 && mark <= wanted + 1; });
            else
                picker.AppendMarked([](std::uint32_t mark) { return mark == 0 || mark > 9; });
        } else {
            picker.AppendMarked([wanted](std::uint32_t mark) { return mark <= wanted - 23 && mark != 1; });
        }
    }
    const std::size_t written = std::min<std::size_t>(picker.output.size(), std::max<std::uint32_t>(wanted, 8));
    for (std::size_t i = 0; i < written; ++i) palette->SetColor(static_cast<std::uint32_t>(i), picker.output[i]);
}
