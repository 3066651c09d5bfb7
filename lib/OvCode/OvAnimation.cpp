/*
 * Holds the frames of an animation in list order, each wrapped in an element carrying a marked
 * flag, and frees both the elements and the frames itself. Frame accessors go through ElementAt,
 * which rejects bad indices and frameless elements with errBadArgument. ReadFrom fills in the
 * screen size, then the frames from frame 0 on, then the global information. WriteTo sets the
 * screen size, a clone of the global information and the frame count before writing each frame in
 * order. Insertions take ownership of a frame only once the list has accepted it.
 */
#include "OvCode/OvAnimation.h"

#include <algorithm>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvImageFile.h"
#include "OvCode/OvNew.h"

OvAnimation::~OvAnimation()
{
    // Each element and its frame are freed before RemoveAll drops the nodes; a node with a null
    // item is passed over.
    for (OvListNode* node = First(); node; node = node->next) {
        auto* element = static_cast<OvAnimationElement*>(node->item);
        if (!element) continue;
        delete element->frame;
        delete element;
    }
    RemoveAll();
}

OvAnimation::OvAnimationElement* OvAnimation::ElementOfNode(const OvListNode* node) const
{
    auto* element = node ? static_cast<OvAnimationElement*>(node->item) : nullptr;
    if (!element) throw OV_ERROR(errBadArgument);
    return element;
}

OvAnimation::OvAnimationElement* OvAnimation::ElementAt(std::uint32_t index) const
{
    // The index is checked before NodeAt is asked, and an element without a frame is refused too,
    // so callers of GetFrame never receive null.
    if (index >= Count()) throw OV_ERROR(errBadArgument);
    OvAnimationElement* element = ElementOfNode(NodeAt(index));
    if (!element->frame) throw OV_ERROR(errBadArgument);
    return element;
}

OvImage* OvAnimation::GetFrame(std::uint32_t index) const
{
    return ElementAt(index)->frame;
}

void OvAnimation::DeleteFrame(std::uint32_t index)
{
    // Detaching first keeps the list consistent even if a frame's destructor misbehaves.
    DetachFrame(index).reset();
}

std::unique_ptr<OvImage> OvAnimation::DetachFrame(std::uint32_t index)
{
    // The wrapper is freed on return while its frame passes to the caller, so the frame outlives
    // its removal from the list.
    std::unique_ptr<OvAnimationElement> element(ElementAt(index));
    RemoveAt(index);
    return std::unique_ptr<OvImage>(element->frame);
}

std::unique_ptr<OvImage> OvAnimation::ReplaceFrame(std::uint32_t index, std::unique_ptr<OvImage> frame)
{
    if (!frame) throw OV_ERROR(errBadArgument);
    OvAnimationElement* element = ElementAt(index);
    std::unique_ptr<OvImage> old(element->frame);
    element->frame = frame.release();
    return old;
}

// Gives the index just past the first run of marked elements: for marks 0,1,1,0,1 it skips index
// 0, counts 1 and 2, and returns 3. Without any marked element it returns Count().
std::uint32_t OvAnimation::EndOfFirstMarkedRun() const
{
    std::uint32_t index = 0;
    const OvListNode* node = First();
    for (; node && !ElementOfNode(node)->marked; node = node->next) ++index;
    if (!node) return index;
    for (node = node->next, ++index; node && ElementOfNode(node)->marked; node = node->next) ++index;
    return index;
}

void OvAnimation::InsertFrame(std::uint32_t index, std::unique_ptr<OvImage> frame, bool marked)
{
    if (!frame) throw OV_ERROR(errBadArgument);
    // The element points at the frame without owning it; both pointers are released only after
    // InsertAt succeeds, so a failed insertion frees both the element and the frame.
    std::unique_ptr<OvAnimationElement> element = CreateElement(frame.get());
    if (!element) throw OV_ERROR(errOutOfMemory);
    element->marked = marked;
    InsertAt(index, element.get());
    element.release();
    frame.release();
}

void OvAnimation::AppendFrame(std::unique_ptr<OvImage> frame, bool marked)
{
    InsertFrame(Count(), std::move(frame), marked);
}

void OvAnimation::ReadFrom(OvImageFile& imageFile)
{
    SetSize(imageFile.screenWidth, imageFile.screenHeight);
    const std::uint32_t frameCount = imageFile.GetFrameCount();
    // A file without images has no frame 0 to seek to; it gives an animation without frames.
    if (frameCount > 0) imageFile.SeekFrame(0);
    for (std::uint32_t i = 0; i < frameCount; ++i) AppendFrameFromFile(imageFile);
    SetGlobalInfo(imageFile.GetGlobalInfo());
}

void OvAnimation::InsertFrameFromFile(OvImageFile& imageFile, std::uint32_t index)
{
    // The frame read is owned here until the insertion has taken it, so a failed insertion frees it.
    InsertFrame(index, imageFile.ReadNextFrame(), false);
}

void OvAnimation::AppendFrameFromFile(OvImageFile& imageFile)
{
    InsertFrameFromFile(imageFile, Count());
}

void OvAnimation::WriteTo(OvImageFile& imageFile) const
{
    imageFile.SetScreenSize(GetWidth(), GetHeight());
    imageFile.SetGlobalInfo(globalInfo ? globalInfo->Clone() : nullptr);
    imageFile.SetFrameCount(Count());
    for (std::uint32_t i = 0; i < Count(); ++i) WriteFrame(imageFile, i);
}

void OvAnimation::WriteFrame(OvImageFile& imageFile, std::uint32_t index) const
{
    imageFile.WriteImage(*GetFrame(index));
}

void OvAnimation::SetGlobalInfo(std::unique_ptr<OvImgFmtGlobalInfo> info)
{
    globalInfo = std::move(info);
}

std::unique_ptr<OvImgFmtGlobalInfo> OvAnimation::DetachGlobalInfo()
{
    return std::move(globalInfo);
}

std::unique_ptr<OvImgFmtGlobalInfo> OvAnimation::SwapGlobalInfo(std::unique_ptr<OvImgFmtGlobalInfo> info)
{
    std::unique_ptr<OvImgFmtGlobalInfo> old = DetachGlobalInfo();
    SetGlobalInfo(std::move(info));
    return old;
}

void OvAnimation::SetSize(std::uint32_t newWidth, std::uint32_t newHeight)
{
    width = newWidth;
    height = newHeight;
}

// Width and height are maximized separately, so frames of 10x50 and 40x20 give 40x50; an animation
// without frames gives 0x0.
void OvAnimation::GetMaxFrameSize(std::uint32_t& maxWidth, std::uint32_t& maxHeight) const
{
    maxWidth = 0;
    maxHeight = 0;
    for (std::uint32_t i = 0; i < Count(); ++i) {
        const OvImage* frame = GetFrame(i);
        maxWidth = std::max(maxWidth, frame->GetWidth());
        maxHeight = std::max(maxHeight, frame->GetHeight());
    }
}

std::unique_ptr<OvAnimation::OvAnimationElement> OvAnimation::CreateElement(OvImage* frame)
{
    return OV_NEW(OvAnimationElement, frame);
}
