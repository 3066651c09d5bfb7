// OvList: doubly linked list of untyped item pointers. It owns its nodes, never its items.
#pragma once

#include <cstdint>

struct OvListNode {
    OvListNode* prev = nullptr;
    OvListNode* next = nullptr;
    void* item = nullptr;
};

class OvList {
public:
    OvList() = default;
    OvList(const OvList&) = delete;
    OvList& operator=(const OvList&) = delete;
    // Frees the remaining nodes (never the items), so a list dropped without RemoveAll does not leak.
    ~OvList() { RemoveAll(); }

    // Kept up to date by every insertion and removal, since frame loops ask for it at every step.
    std::uint32_t Count() const { return count; }
    OvListNode* First() const { return head; }
    OvListNode* Last() const { return tail; }
    OvListNode* NodeAt(std::uint32_t index) const;
    void* ItemAt(std::uint32_t index) const { return NodeAt(index)->item; }

    // Every insertion creates one node; when that fails it raises errOutOfMemory and the list is unchanged.
    void InsertAt(std::uint32_t index, void* item);
    void InsertAfter(OvListNode* node, void* item);
    void InsertBefore(OvListNode* node, void* item);
    void Append(void* item);

    void RemoveAt(std::uint32_t index) { RemoveNode(NodeAt(index)); }
    void RemoveNode(OvListNode* node);
    void RemoveAll();

private:
    static OvListNode* NewNode(void* item);

    OvListNode* head = nullptr;
    OvListNode* tail = nullptr;
    std::uint32_t count = 0;
};
