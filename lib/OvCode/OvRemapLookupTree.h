// The remapper's lookup tree: a five-level color cube whose nodes list the palette entries lying in
// them, so a color is compared only with the entries of the deepest cube it shares with them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "OvCode/OvColorTable.h"

class OvRemapLookupTree {
public:
    // Files every listed entry of palette (ascending indices) along the path of its own color.
    // errOutOfMemory when a node cannot be obtained.
    OvRemapLookupTree(const OvColorTable& palette, const std::vector<std::uint8_t>& entries);

    // The nearest candidate (lowest index on a tie) of the deepest existing cube holding color; it
    // need not be the nearest entry of the whole palette.
    std::uint8_t Lookup(OvColor color) const;

private:
    struct Node {
        std::array<std::unique_ptr<Node>, 8> children;
        std::uint8_t childMask = 0;
        std::vector<std::uint8_t> candidates;   // ascending entry indices
    };

    const OvColor* colors;
    Node root;
};
