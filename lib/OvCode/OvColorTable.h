// OvColorTable: the palette of the system, an ordered array of up to 256 RGB entries.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvColor.h"

class OvColorTable {
public:
    OvColorTable() = default;
    // count black entries; errOutOfMemory when they cannot be obtained.
    explicit OvColorTable(std::uint32_t count);
    OvColorTable(const OvColorTable& other);
    // Assignment goes through Assign so that a failed copy leaves this table unchanged.
    OvColorTable& operator=(const OvColorTable& other);
    ~OvColorTable() = default;

    void Clear();
    // Precondition: other is not this table.
    void Assign(const OvColorTable& other);

    std::uint32_t GetCount() const { return count; }
    // Preconditions: index below the count.
    void GetColor(std::uint32_t index, OvColor& color) const { color = entries[index]; }
    void SetColor(std::uint32_t index, const OvColor& color) { entries[index] = color; }
    // The pixel-index policy: decoded pixel indices may lie at or beyond the count (real files have
    // them), so every per-pixel lookup reads such an index as black instead of outside the table.
    OvColor ColorOrBlack(std::uint32_t index) const { return index < count ? entries[index] : OvColor{}; }
    // The entries as count times 3 bytes (red, green, blue each), null when the count is 0.
    OvColor* GetEntries() { return entries.get(); }
    const OvColor* GetEntries() const { return entries.get(); }

    // Keeps the first min(old, new) entries; later ones are unspecified until set.
    // errOutOfMemory leaves the table unchanged.
    void SetCount(std::uint32_t newCount);

    bool Equals(const OvColorTable& other) const;
    bool Differs(const OvColorTable& other) const { return !Equals(other); }

    // Index of the entry closest to color in squared RGB distance, never the excluded index
    // (negative: exclude nothing); ties go to the lowest index. errBadArgument when no entry can answer.
    std::uint32_t FindNearest(const OvColor& color, std::int32_t exclude) const;
    std::uint32_t FindNearestOther(std::uint32_t index) const;

    // A new table holding each distinct color once, in order of first occurrence; map (one byte per
    // entry, may be null) receives the new position of every old entry.
    std::unique_ptr<OvColorTable> Compact() const { return CompactWithMap(nullptr); }
    std::unique_ptr<OvColorTable> CompactWithMap(std::uint8_t* map) const;

private:
    static std::unique_ptr<OvColor[]> NewEntries(std::uint32_t count);

    std::unique_ptr<OvColor[]> entries;
    std::uint32_t count = 0;
};
