// Helpers for an OvList whose items are objects owned by the list's holder.
#pragma once

#include <memory>

#include "OvCode/OvList.h"

// Appends item; the holder owns it from then on. When the append fails the item is freed.
template <class T>
void OvAppendOwned(OvList& list, std::unique_ptr<T> item)
{
    list.Append(item.get());
    item.release();
}

// Deletes every item as a T and empties the list.
template <class T>
void OvDeleteOwned(OvList& list)
{
    for (OvListNode* node = list.First(); node; node = node->next) delete static_cast<T*>(node->item);
    list.RemoveAll();
}
