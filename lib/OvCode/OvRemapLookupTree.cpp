/*
 * Builds a five-level colour-cube tree over chosen palette entries and answers nearest-colour
 * queries with it. The constructor files each entry along its own colour's path and adds it to
 * every node it passes. Lookup follows the query colour down as far as nodes exist and searches
 * only that node's list. The tree keeps the palette's entry pointer, so the palette must outlive
 * it.
 */
#include "OvCode/OvRemapLookupTree.h"

#include <new>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvNearestColor.h"

namespace {

constexpr std::uint32_t kTreeDepth = 5;

}  // namespace

OvRemapLookupTree::OvRemapLookupTree(const OvColorTable& palette, const std::vector<std::uint8_t>& entries)
    : colors(palette.GetEntries())
{
    try {
        // The root lists every entry, so a colour whose first cube holds no entry is compared with
        // all of them.
        root.candidates = entries;
        for (std::uint8_t entry : entries) {
            Node* node = &root;
            for (std::uint32_t level = 0; level < kTreeDepth; ++level) {
                const std::uint32_t childIndex = CubeChildIndex(colors[entry], level);
                auto& child = node->children[childIndex];
                if (!child) {
                    child = std::make_unique<Node>();
                    node->childMask |= static_cast<std::uint8_t>(1u << childIndex);
                }
                node = child.get();
                node->candidates.push_back(entry);
            }
        }
    } catch (const std::bad_alloc&) {
        throw OV_ERROR(errOutOfMemory);
    }
}

std::uint8_t OvRemapLookupTree::Lookup(OvColor color) const
{
    const Node* node = &root;
    for (std::uint32_t level = 0; level < kTreeDepth; ++level) {
        const Node* child = node->children[CubeChildIndex(color, level)].get();
        if (!child) break;
        node = child;
    }
    return static_cast<std::uint8_t>(FindNearestListed(colors, node->candidates.data(),
                                                       static_cast<std::uint32_t>(node->candidates.size()), color));
}
