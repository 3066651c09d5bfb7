// OvQuantOctree: builds a palette of 1 to 256 colors from the weighted colors of one or more images.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "OvCode/OvColor.h"
#include "OvCode/OvColorTable.h"

class OvImage;
class OvIndexedImage;
class OvRGBImage;

struct OvOctreeNode {
    OvOctreeNode* parent = nullptr;
    // Children own their subtrees, so deleting a node (or the tree) frees everything below it.
    std::array<std::unique_ptr<OvOctreeNode>, 8> children;
    OvOctreeNode* previousLeaf = nullptr;
    OvOctreeNode* nextLeaf = nullptr;
    std::uint8_t childMask = 0;
    std::uint8_t isLeaf = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint32_t pixelCount = 0;
};

class OvQuantOctree {
public:
    // errOutOfMemory when the palette cannot be obtained.
    OvQuantOctree();
    OvQuantOctree(const OvQuantOctree&) = delete;
    OvQuantOctree& operator=(const OvQuantOctree&) = delete;
    ~OvQuantOctree();

    // Indexed and 24-bit images add their colors; any other image class adds nothing.
    void AddImage(const OvImage& image);
    // Every pixel with weight 1.
    void AddRGBImage(const OvRGBImage& image);
    // Every used color-table entry once, weighted by the number of pixels that use it.
    void AddIndexedImage(const OvIndexedImage& image);
    // What AddIndexedImage adds, from the 256 pixel counts per index that CountColorUse gave (so
    // images can be counted apart, on other threads, and added in order).
    void AddColorCounts(const OvColorTable& table, const std::uint32_t* counts);

    // Precondition: colors between 1 and 256; a quantizer builds one palette. The caller owns the result.
    std::unique_ptr<OvColorTable> BuildPalette(std::uint32_t colors);

    std::uint32_t GetLeafCount() const { return leafCount; }

    // The number of leaves pruning aims at for a requested palette size (at least 32).
    static std::uint16_t ReduceTargetFor(std::uint32_t mergeTarget);

private:
    enum class Weighting { weighted, singlePixel };

    void Insert(OvColor color, std::uint32_t weight, Weighting weighting);
    OvOctreeNode& ChildFor(OvOctreeNode& node, std::uint32_t childIndex);
    void AppendLeaf(OvOctreeNode& node);
    void ReplaceLeaf(OvOctreeNode& leaf, OvOctreeNode& replacement);
    void UnlinkLeaf(OvOctreeNode& leaf);
    void DeleteChild(OvOctreeNode& parent, const OvOctreeNode& child);

    void Prune();
    // Merges one leaf into its parent; returns the node after which the walk goes on.
    OvOctreeNode* MergeIntoParent(OvOctreeNode& leaf);
    void WriteLeafColors();
    void MergeCloseColors();
    void PickSmallPalette(std::uint32_t wanted);

    OvOctreeNode root;
    OvOctreeNode endNode;
    OvOctreeNode* listTail;
    std::unique_ptr<OvColorTable> palette;
    std::uint32_t leafCount = 0;
    std::uint16_t reduceTarget = 256;
    std::uint16_t mergeTarget = 256;
};
