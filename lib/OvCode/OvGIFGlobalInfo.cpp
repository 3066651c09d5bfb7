/*
 * Keeps the GIF screen-level record together with the comment list it owns, and the destructor
 * calls DeleteComments so those comments are freed with the record. Clone copies each field by
 * hand because the copy constructor is deleted. It then gives the copy its own new copy of every
 * comment, in the same order.
 */
#include "OvCode/OvGIFGlobalInfo.h"

#include "OvCode/OvFormatName.h"
#include "OvCode/OvGIFComment.h"
#include "OvCode/OvNew.h"
#include "OvCode/OvOwnedItems.h"

OvGIFGlobalInfo::~OvGIFGlobalInfo()
{
    DeleteComments();
}

std::uint32_t OvGIFGlobalInfo::GetFormatName(char* buffer, std::uint32_t bufferSize) const
{
    return OvCopyFormatName("GIF", buffer, bufferSize);
}

std::unique_ptr<OvImgFmtGlobalInfo> OvGIFGlobalInfo::Clone() const
{
    // The copy is complete before any comment is added, so its own destructor frees the comments
    // already copied when a later copy fails.
    auto copy = OV_NEW(OvGIFGlobalInfo);
    copy->version = version;
    copy->hasColorTable = hasColorTable;
    copy->colorResolution = colorResolution;
    copy->colorCount = colorCount;
    copy->colorTable.Assign(colorTable);
    copy->sorted = sorted;
    copy->backgroundIndex = backgroundIndex;
    copy->hasLoopCount = hasLoopCount;
    copy->loopCount = loopCount;
    copy->aspectRatio = aspectRatio;
    for (OvListNode* node = comments.First(); node; node = node->next) {
        const auto* comment = static_cast<const OvGIFComment*>(node->item);
        // Empty list items are skipped rather than copied, so the copy may hold fewer nodes than
        // the original.
        if (comment) copy->AddComment(OV_NEW(OvGIFComment, *comment));
    }
    return copy;
}

void OvGIFGlobalInfo::AddComment(std::unique_ptr<OvGIFComment> comment)
{
    OvAppendOwned(comments, std::move(comment));
}

void OvGIFGlobalInfo::DeleteComments()
{
    OvDeleteOwned<OvGIFComment>(comments);
}
