// OvAnimation: the frames of a multi-frame image in order, with the logical screen size and the
// format's global information. It owns its frames and its global information.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvImage.h"
#include "OvCode/OvImgFmtGlobalInfo.h"
#include "OvCode/OvList.h"

class OvImageFile;

// The list's items are OvAnimationElement pointers, one per frame, in frame order.
class OvAnimation : public OvList {
public:
    class OvAnimationElement {
    public:
        explicit OvAnimationElement(OvImage* frame) : frame(frame) {}
        virtual ~OvAnimationElement() = default;

        OvImage* frame;                      // not owned: the animation deletes its frames itself
        bool marked = false;                 // set for elements made by InsertFrame with marked
    };

    OvAnimation() = default;

    // Virtual operations in their slot order. Bad indices, missing frames and null frame arguments
    // raise errBadArgument.
    virtual ~OvAnimation();
    virtual OvImage* GetFrame(std::uint32_t index) const;
    virtual void DeleteFrame(std::uint32_t index);
    virtual std::unique_ptr<OvImage> DetachFrame(std::uint32_t index);
    virtual std::unique_ptr<OvImage> ReplaceFrame(std::uint32_t index, std::unique_ptr<OvImage> frame);
    virtual std::uint32_t EndOfFirstMarkedRun() const;
    virtual void InsertFrame(std::uint32_t index, std::unique_ptr<OvImage> frame, bool marked);
    virtual void ReadFrom(OvImageFile& imageFile);
    virtual void InsertFrameFromFile(OvImageFile& imageFile, std::uint32_t index);
    virtual void AppendFrameFromFile(OvImageFile& imageFile);
    virtual void WriteTo(OvImageFile& imageFile) const;
    virtual void WriteFrame(OvImageFile& imageFile, std::uint32_t index) const;
    virtual OvImgFmtGlobalInfo* GetGlobalInfo() const { return globalInfo.get(); }
    virtual void SetGlobalInfo(std::unique_ptr<OvImgFmtGlobalInfo> info);
    virtual std::unique_ptr<OvImgFmtGlobalInfo> DetachGlobalInfo();
    virtual std::unique_ptr<OvImgFmtGlobalInfo> SwapGlobalInfo(std::unique_ptr<OvImgFmtGlobalInfo> info);
    virtual std::uint32_t GetWidth() const { return width; }
    virtual std::uint32_t GetHeight() const { return height; }
    virtual void SetSize(std::uint32_t newWidth, std::uint32_t newHeight);
    virtual void GetMaxFrameSize(std::uint32_t& maxWidth, std::uint32_t& maxHeight) const;
    virtual std::unique_ptr<OvAnimationElement> CreateElement(OvImage* frame);

    void AppendFrame(std::unique_ptr<OvImage> frame, bool marked);

private:
    // The element at index, which must exist and hold a frame.
    OvAnimationElement* ElementAt(std::uint32_t index) const;
    OvAnimationElement* ElementOfNode(const OvListNode* node) const;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<OvImgFmtGlobalInfo> globalInfo;
};
