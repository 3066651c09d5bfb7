#include "OvCode/OvList.h"

#include <cassert>
#include <new>

#include "OvCode/OvErrorCode.h"

OvListNode* OvList::NodeAt(std::uint32_t index) const
{
    assert(index < count);
    // Walks from the nearer end, so reaching the last frames of a long animation costs no more than
    // reaching the first ones.
    if (index >= count / 2) {
        OvListNode* node = tail;
        for (std::uint32_t steps = count - 1 - index; steps > 0; --steps) node = node->prev;
        return node;
    }
    OvListNode* node = head;
    for (; index > 0; --index) node = node->next;
    return node;
}

OvListNode* OvList::NewNode(void* item)
{
    OvListNode* node = new (std::nothrow) OvListNode;
    if (!node) throw OV_ERROR(errOutOfMemory);
    node->item = item;
    return node;
}

void OvList::InsertAt(std::uint32_t index, void* item)
{
    if (index > 0) {
        InsertAfter(NodeAt(index - 1), item);
    } else if (head) {
        InsertBefore(head, item);
    } else {
        head = tail = NewNode(item);
        count = 1;
    }
}

void OvList::InsertAfter(OvListNode* node, void* item)
{
    OvListNode* added = NewNode(item);
    added->prev = node;
    added->next = node->next;
    if (node->next) node->next->prev = added; else tail = added;
    node->next = added;
    ++count;
}

void OvList::InsertBefore(OvListNode* node, void* item)
{
    OvListNode* added = NewNode(item);
    added->next = node;
    added->prev = node->prev;
    if (node->prev) node->prev->next = added; else head = added;
    node->prev = added;
    ++count;
}

void OvList::Append(void* item)
{
    if (tail) InsertAfter(tail, item); else InsertAt(0, item);
}

void OvList::RemoveNode(OvListNode* node)
{
    if (node->prev) node->prev->next = node->next; else head = node->next;
    if (node->next) node->next->prev = node->prev; else tail = node->prev;
    delete node;
    --count;
}

void OvList::RemoveAll()
{
    while (head) RemoveNode(head);
}
