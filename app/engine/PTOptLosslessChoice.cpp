#include "PTOptLosslessChoice.h"

#include <algorithm>
#include <optional>

namespace {

// The strings of the LZW table as the encoder builds them: an open-addressing hash of
// (prefix code, value) keys, at most half full, since the table holds fewer than 4096 strings.
class StringTable {
public:
    explicit StringTable(std::uint8_t codeSize)
        : firstFree(static_cast<std::uint16_t>((1u << std::max<std::uint8_t>(codeSize, kMinCodeSize)) + 2)),
          nextCode(firstFree), slots(kSlots, 0)
    {
    }

    // The code of prefix followed by value; none when the table has no such string.
    std::optional<std::uint16_t> Find(std::uint16_t prefix, std::uint8_t value) const
    {
        const std::uint32_t key = Key(prefix, value);
        for (std::uint32_t slot = SlotOf(key);; slot = (slot + 1) & kSlotMask) {
            if (slots[slot] == 0) return std::nullopt;
            if (slots[slot] >> kCodeBits == key) return static_cast<std::uint16_t>(slots[slot] & kCodeMask);
        }
    }

    // Adds prefix followed by value as the next code; the table is emptied once the last code is
    // assigned, as the encoder then writes a clear code.
    void Add(std::uint16_t prefix, std::uint8_t value)
    {
        const std::uint32_t key = Key(prefix, value);
        std::uint32_t slot = SlotOf(key);
        while (slots[slot] != 0) slot = (slot + 1) & kSlotMask;
        slots[slot] = key << kCodeBits | nextCode;
        if (++nextCode == kCodeCount) {
            std::fill(slots.begin(), slots.end(), 0);
            nextCode = firstFree;
        }
    }

private:
    static constexpr std::uint8_t kMinCodeSize = 2;
    static constexpr std::uint32_t kCodeBits = 12;
    static constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;
    static constexpr std::uint32_t kCodeCount = 1u << kCodeBits;
    static constexpr std::uint32_t kSlotBits = 13;
    static constexpr std::uint32_t kSlots = 1u << kSlotBits;
    static constexpr std::uint32_t kSlotMask = kSlots - 1;

    // Nonzero for every string, whose code is at least firstFree, so 0 marks a free slot.
    static std::uint32_t Key(std::uint16_t prefix, std::uint8_t value) { return std::uint32_t(prefix) << 8 | value; }
    static std::uint32_t SlotOf(std::uint32_t key) { return (key * 2654435761u) >> (32 - kSlotBits); }

    std::uint16_t firstFree;
    std::uint16_t nextCode;
    std::vector<std::uint32_t> slots;
};

// The parse of the pixels chosen so far: the string being matched and the last value chosen.
class Parse {
public:
    Parse(std::vector<std::uint8_t>& indices, const std::vector<bool>& either, std::uint8_t transparentIndex, std::uint8_t codeSize)
        : indices(indices), either(either), transparentIndex(transparentIndex), table(codeSize)
    {
    }

    void Run()
    {
        if (indices.empty()) return;
        current = indices[0] = StartValue(0);
        for (std::size_t i = 1; i < indices.size(); ++i) indices[i] = Step(i);
    }

private:
    // The value pixel i takes and the string it leads to.
    std::uint8_t Step(std::size_t i)
    {
        const std::uint8_t color = indices[i];
        const std::optional<std::uint16_t> withColor = table.Find(current, color);
        const std::optional<std::uint16_t> withTransparent =
            either[i] ? table.Find(current, transparentIndex) : std::nullopt;
        if (withColor && withTransparent) return Follow(ColorPreferred(i, *withColor, *withTransparent) ? color : transparentIndex);
        if (withColor) return Follow(color);
        if (withTransparent) return Follow(transparentIndex);
        // The string ends here: the encoder writes it and adds it with this pixel's value.
        const std::uint8_t value = StartValue(i);
        table.Add(current, value);
        current = value;
        return value;
    }

    std::uint8_t Follow(std::uint8_t value)
    {
        current = *table.Find(current, value);
        return value;
    }

    // With strings for both values: the color only when the next pixel can go on from it alone;
    // transparent pixels mostly lie in wide unchanged areas, whose strings grow longer.
    bool ColorPreferred(std::size_t i, std::uint16_t withColor, std::uint16_t withTransparent) const
    {
        if (i + 1 == indices.size()) return true;
        const bool colorGoesOn = GoesOn(withColor, i + 1);
        const bool transparentGoesOn = GoesOn(withTransparent, i + 1);
        return colorGoesOn && !transparentGoesOn;
    }

    bool GoesOn(std::uint16_t code, std::size_t next) const
    {
        return table.Find(code, indices[next]) || (either[next] && table.Find(code, transparentIndex));
    }

    // A pixel that starts a string repeats the value before it where it may, so that runs form;
    // otherwise a pixel that may be transparent is, since unchanged areas are mostly wide.
    std::uint8_t StartValue(std::size_t i) const
    {
        if (!either[i]) return indices[i];
        if (i > 0 && indices[i - 1] == indices[i]) return indices[i];
        return transparentIndex;
    }

    std::vector<std::uint8_t>& indices;
    const std::vector<bool>& either;
    std::uint8_t transparentIndex;
    StringTable table;
    std::uint16_t current = 0;
};

}  // namespace

void ChooseEitherPixels(std::vector<std::uint8_t>& indices, const std::vector<bool>& either, std::uint8_t transparentIndex,
                        std::uint8_t codeSize)
{
    Parse(indices, either, transparentIndex, codeSize).Run();
}
