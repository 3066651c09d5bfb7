/*
 * Keeps a doubly linked list of item pointers with a vector of its nodes, in list order, beside
 * the links. Positions resolve by index and nodes by a linear search. Every insertion goes through
 * InsertNodeAt, which keeps the links and the vector in step.
 */
#include "OvCode/OvList.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "OvCode/OvErrorCode.h"

OvListNode* OvList::NodeAt(std::uint32_t index) const
{
    // Precondition: index is below Count(); only the assert checks it.
    assert(index < nodes.size());
    return nodes[index];
}

OvListNode* OvList::NewNode(void* item)
{
    // The nothrow form lets a failed allocation become errOutOfMemory rather than std::bad_alloc.
    OvListNode* node = new (std::nothrow) OvListNode;
    if (!node) throw OV_ERROR(errOutOfMemory);
    node->item = item;
    return node;
}

std::size_t OvList::IndexOf(const OvListNode* node) const
{
    // A linear search, so InsertAfter, InsertBefore and RemoveNode each take time in proportion to
    // the count; the node must belong to this list.
    const auto found = std::find(nodes.begin(), nodes.end(), node);
    assert(found != nodes.end());
    return static_cast<std::size_t>(found - nodes.begin());
}

void OvList::InsertNodeAt(std::size_t index, void* item)
{
    assert(index <= nodes.size());
    // Room in the index is made before the node, so nothing can fail once the node exists.
    if (nodes.size() == nodes.capacity()) {
        try {
            // Doubling from at least 8 keeps appends amortized constant. With capacity above size,
            // the insert below cannot reallocate, so it cannot throw after the node exists.
            nodes.reserve(std::max<std::size_t>(8, nodes.size() * 2));
        } catch (const std::bad_alloc&) {
            throw OV_ERROR(errOutOfMemory);
        }
    }
    OvListNode* added = NewNode(item);
    // Neighbours are read before the insert: for index 2 in a list of three, prev is nodes[1] and
    // next is nodes[2].
    added->prev = index > 0 ? nodes[index - 1] : nullptr;
    added->next = index < nodes.size() ? nodes[index] : nullptr;
    if (added->prev) added->prev->next = added;
    if (added->next) added->next->prev = added;
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(index), added);
}

void OvList::InsertAt(std::uint32_t index, void* item)
{
    InsertNodeAt(index, item);
}

void OvList::InsertAfter(OvListNode* node, void* item)
{
    InsertNodeAt(IndexOf(node) + 1, item);
}

void OvList::InsertBefore(OvListNode* node, void* item)
{
    InsertNodeAt(IndexOf(node), item);
}

void OvList::Append(void* item)
{
    InsertNodeAt(nodes.size(), item);
}

void OvList::RemoveNode(OvListNode* node)
{
    const std::size_t index = IndexOf(node);
    // The first node has no prev and the last no next, so only the links that exist are rejoined.
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(index));
    delete node;
}

void OvList::RemoveAll()
{
    // Frees the nodes only; items are left to their holder, as OvDeleteOwned frees them before
    // calling this.
    for (OvListNode* node : nodes) delete node;
    nodes.clear();
}
