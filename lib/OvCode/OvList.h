// OvList: doubly linked list of untyped item pointers. It owns its nodes, never its items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

    std::uint32_t Count() const { return static_cast<std::uint32_t>(nodes.size()); }
    OvListNode* First() const { return nodes.empty() ? nullptr : nodes.front(); }
    OvListNode* Last() const { return nodes.empty() ? nullptr : nodes.back(); }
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
    // Links a new node for item in at position index (0 to Count()).
    void InsertNodeAt(std::size_t index, void* item);
    std::size_t IndexOf(const OvListNode* node) const;

    // The nodes in list order besides their links: frame loops reach a node by its index at every
    // step, and a walk along the links would make each such loop quadratic.
    std::vector<OvListNode*> nodes;
};
