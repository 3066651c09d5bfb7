/*
 * Holds a palette as one owned array of packed three-byte colors plus its count, where a count of
 * zero goes with a null array. Resizing and copying build the new array through NewEntries before
 * replacing the old one, so an out-of-memory error leaves the table as it was. Nearest-color
 * search scans by squared RGB distance, and compaction starts from a full copy and packs its
 * distinct colors to the front.
 */
#include "OvCode/OvColorTable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvNew.h"

namespace {

// Each difference lies in -255..255, so the sum is at most 3 * 255 * 255 = 195075 and fits an int.
std::uint32_t SquaredDistance(const OvColor& a, const OvColor& b)
{
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return static_cast<std::uint32_t>(red * red + green * green + blue * blue);
}

}  // namespace

std::unique_ptr<OvColor[]> OvColorTable::NewEntries(std::uint32_t newCount)
{
    // A zero count gets no array, which is why the copy and comparison code below skips memcpy and
    // memcmp for it.
    if (newCount == 0) return nullptr;
    std::unique_ptr<OvColor[]> created(new (std::nothrow) OvColor[newCount]);
    if (!created) throw OV_ERROR(errOutOfMemory);
    return created;
}

OvColorTable::OvColorTable(std::uint32_t count) : entries(NewEntries(count)), count(count) {}

OvColorTable::OvColorTable(const OvColorTable& other)
{
    Assign(other);
}

OvColorTable& OvColorTable::operator=(const OvColorTable& other)
{
    if (&other != this) Assign(other);
    return *this;
}

void OvColorTable::Clear()
{
    entries.reset();
    count = 0;
}

void OvColorTable::Assign(const OvColorTable& other)
{
    // The copy is made first, so a table whose copy cannot be obtained keeps its old entries.
    auto copy = NewEntries(other.count);
    if (other.count != 0) std::memcpy(copy.get(), other.entries.get(), other.count * sizeof(OvColor));
    entries = std::move(copy);
    count = other.count;
}

void OvColorTable::SetCount(std::uint32_t newCount)
{
    if (newCount == count) return;
    auto resized = NewEntries(newCount);
    const std::uint32_t kept = std::min(count, newCount);
    if (kept != 0) std::memcpy(resized.get(), entries.get(), kept * sizeof(OvColor));
    entries = std::move(resized);
    count = newCount;
}

bool OvColorTable::Equals(const OvColorTable& other) const
{
    if (count != other.count) return false;
    return count == 0 || std::memcmp(entries.get(), other.entries.get(), count * sizeof(OvColor)) == 0;
}

std::uint32_t OvColorTable::FindNearest(const OvColor& color, std::int32_t exclude) const
{
    // A table whose only entry is excluded has no answer; reading entry 1 of it would leave the table.
    if (count == 0 || (count == 1 && exclude == 0)) throw OV_ERROR(errBadArgument);
    // The scan starts past entry 0 when it is excluded; strict less-than keeps ties at the lower
    // index, e.g. for (10,10,10) against black and (20,20,20) both distances are 300 and 0 wins. A
    // distance of 0 ends the scan early.
    std::uint32_t best = exclude == 0 ? 1 : 0;
    std::uint32_t bestDistance = SquaredDistance(color, entries[best]);
    for (std::uint32_t index = best + 1; index < count && bestDistance != 0; ++index) {
        if (exclude >= 0 && index == static_cast<std::uint32_t>(exclude)) continue;
        const std::uint32_t distance = SquaredDistance(color, entries[index]);
        if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

std::uint32_t OvColorTable::FindNearestOther(std::uint32_t index) const
{
    if (count == 0) throw OV_ERROR(errBadArgument);
    return FindNearest(entries[index], static_cast<std::int32_t>(index));
}

std::unique_ptr<OvColorTable> OvColorTable::CompactWithMap(std::uint8_t* map) const
{
    auto compacted = OV_NEW(OvColorTable, *this);
    std::uint32_t distinct = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        // Only the first distinct slots of the copy are searched, since they hold the colors kept
        // so far. For entries A, B, A the copy becomes A, B and map gets 0, 1, 0.
        const OvColor* found = std::find(compacted->entries.get(), compacted->entries.get() + distinct, entries[index]);
        const auto position = static_cast<std::uint32_t>(found - compacted->entries.get());
        if (position == distinct) compacted->entries[distinct++] = entries[index];
        if (map) map[index] = static_cast<std::uint8_t>(position);
    }
    // The copy started with count slots, so this only shrinks it, keeping the packed front.
    compacted->SetCount(distinct);
    return compacted;
}
