#include "OvCode/OvList.h"

#include <cassert>
#include <new>

#include "OvCode/OvErrorCode.h"

std::uint32_t OvList::Count() const
{
    std::uint32_t count = 0;
    for (const OvListNode* node = head; node; node = node->next) ++count;
    return count;
}

OvListNode* OvList::NodeAt(std::uint32_t index) const
{
    OvListNode* node = head;
    for (; index > 0; --index) {
        assert(node);
        node = node->next;
    }
    assert(node);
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
    }
}

void OvList::InsertAfter(OvListNode* node, void* item)
{
    OvListNode* added = NewNode(item);
    added->prev = node;
    added->next = node->next;
    if (node->next) node->next->prev = added; else tail = added;
    node->next = added;
}

void OvList::InsertBefore(OvListNode* node, void* item)
{
    OvListNode* added = NewNode(item);
    added->next = node;
    added->prev = node->prev;
    if (node->prev) node->prev->next = added; else head = added;
    node->prev = added;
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
}

void OvList::RemoveAll()
{
    while (head) RemoveNode(head);
}
