// Errors, buffers and lists: the building blocks every other class relies on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OvCode/OvBuffer.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvList.h"

namespace {

TEST(OvErrorCode, KeepsCodeSubCodeFileAndLine)
{
    // Without a runtime number the sub-code is 0; the four-argument form keeps the number given,
    // here 28, as the sub-code.
    const OvErrorCode plain(errBadData, "OvGIFFile", 42);
    EXPECT_EQ(plain.GetCode(), errBadData);
    EXPECT_EQ(plain.GetSubCode(), 0u);
    EXPECT_EQ(plain.GetFileName(), "OvGIFFile");
    EXPECT_EQ(plain.GetLine(), 42u);

    const OvErrorCode fromRuntime(errDiskFull, 28, "OvFile", 7);
    EXPECT_EQ(fromRuntime.GetSubCode(), 28u);
}

TEST(OvErrorCode, LongFileNameKeepsFirst255Characters)
{
    // A 300-character name is cut to its first 255 characters.
    const std::string name(300, 'x');
    const OvErrorCode error(errGeneral, name, 1);
    EXPECT_EQ(error.GetFileName(), name.substr(0, 255));
}

TEST(OvErrorCode, SourceNameDropsFolderAndExtension)
{
    // static_assert makes OvSourceName run at compile time. It drops everything up to the last
    // slash or backslash, and the extension.
    static_assert(OvSourceName("/a/b/lib/OvCode/OvList.cpp") == "OvList");
    static_assert(OvSourceName("MizerBrain.cpp") == "MizerBrain");
    static_assert(OvSourceName("C:\\src\\OvBuffer.cpp") == "OvBuffer");
    // OV_ERROR records the name of the source file it is written in.
    const OvErrorCode error = OV_ERROR(errBadValue);
    EXPECT_EQ(error.GetFileName(), "OvFoundationTest");
}

// Raises with a fixed file and line, so the top handler can tell the first throw apart from any
// later one.
[[noreturn]] void RaiseDeep() { throw OvErrorCode(errBadData, "OvGIFFile", 321); }

// Recurses depth times; each level catches by value and rethrows, so PassOn(2) sends the error
// through three handlers.
void PassOn(int depth)
{
    try {
        if (depth == 0) RaiseDeep(); else PassOn(depth - 1);
    } catch (OvErrorCode error) {
        throw error;  // handlers rethrow a copy of what they caught
    }
}

TEST(OvErrorCode, FirstThrowSurvivesThreeHandlers)
{
    try {
        PassOn(2);
        FAIL() << "no error reached the top";
    } catch (const OvErrorCode& error) {
        EXPECT_EQ(error.GetCode(), errBadData);
        EXPECT_EQ(error.GetFileName(), "OvGIFFile");
        EXPECT_EQ(error.GetLine(), 321u);
    }
}

// Counts the calls that reach the virtual memory operations.
class CountingBuffer : public OvBuffer {
public:
    // Each override counts the call and then runs the base operation, so the test sees how often
    // Lock and Unlock reach memory.
    void* LockMemory() override { ++locks; return OvBuffer::LockMemory(); }
    void UnlockMemory() override { ++unlocks; OvBuffer::UnlockMemory(); }
    int locks = 0;
    int unlocks = 0;
};

TEST(OvBuffer, ZeroSizeStillHoldsAValidBlock)
{
    OvBuffer buffer;
    EXPECT_FALSE(buffer.IsAllocated());
    // A zero-size allocation reports size 0 but still counts as allocated and locks to a non-null
    // block.
    buffer.Allocate(0);
    EXPECT_TRUE(buffer.IsAllocated());
    EXPECT_EQ(buffer.GetSize(), 0u);
    auto* byte = static_cast<unsigned char*>(buffer.Lock());
    ASSERT_NE(byte, nullptr);
    *byte = 0xAB;  // the one-byte block is really there (the sanitizers would object otherwise)
    buffer.Unlock();
    buffer.Release();
    EXPECT_FALSE(buffer.IsAllocated());
}

TEST(OvBuffer, NestedLocksShareAddressAndOnlyOutermostReachesMemory)
{
    CountingBuffer buffer;
    void* allocated = buffer.Allocate(16);
    // Only the outermost Lock calls LockMemory, and it returns the same address that Allocate did.
    void* first = buffer.Lock();
    void* second = buffer.Lock();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, allocated);
    EXPECT_EQ(buffer.locks, 1);
    buffer.Unlock();
    EXPECT_EQ(buffer.unlocks, 0);
    // Only the Unlock that balances the first Lock reaches UnlockMemory.
    buffer.Unlock();
    EXPECT_EQ(buffer.unlocks, 1);
    buffer.Release();
    EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST(OvBuffer, OperationsWithoutBlockRaiseBadArgument)
{
    OvBuffer buffer;
    // The unary plus turns each captureless lambda into a plain function pointer, so the three
    // share one type in the initializer list.
    for (auto operation : {+[](OvBuffer& b) { b.LockMemory(); }, +[](OvBuffer& b) { b.UnlockMemory(); },
                           +[](OvBuffer& b) { b.FreeMemory(); }}) {
        try {
            operation(buffer);
            // ADD_FAILURE records the miss without leaving the loop, so each operation is checked.
            ADD_FAILURE() << "no error raised";
        } catch (const OvErrorCode& error) {
            EXPECT_EQ(error.GetCode(), errBadArgument);
            EXPECT_EQ(error.GetFileName(), "OvBuffer");
        }
    }
}

TEST(OvBuffer, NewEmptyMakesAnEmptyBufferAndTheBaseRefuses)
{
    OvBuffer buffer;
    const auto fresh = buffer.NewEmpty();
    EXPECT_FALSE(fresh->IsAllocated());
    EXPECT_EQ(fresh->GetSize(), 0u);

    // Bare implements only the four memory operations and inherits NewEmpty from OvBaseBuffer,
    // which raises errNotImplemented.
    class Bare : public OvBaseBuffer {
        void* LockMemory() override { return nullptr; }
        void UnlockMemory() override {}
        void* AllocateMemory(std::uint32_t) override { return nullptr; }
        void FreeMemory() override {}
    } bare;
    try {
        bare.NewEmpty();
        FAIL();
    } catch (const OvErrorCode& error) {
        EXPECT_EQ(error.GetCode(), errNotImplemented);
    }
}

// Reads the one-character items forward and backward and checks that both orders agree, so a
// broken prev or next link shows.
std::string Items(const OvList& list)
{
    std::string text;
    for (const OvListNode* node = list.First(); node; node = node->next) text += *static_cast<const char*>(node->item);
    std::string backwards;
    for (const OvListNode* node = list.Last(); node; node = node->prev) backwards.insert(0, 1, *static_cast<const char*>(node->item));
    EXPECT_EQ(text, backwards) << "links disagree";
    return text;
}

TEST(OvList, InsertionsKeepBothDirectionsInOrder)
{
    // static keeps the stored pointers valid, since the list holds only addresses.
    static char a = 'a', b = 'b', c = 'c', d = 'd', e = 'e';
    OvList list;
    EXPECT_EQ(list.Count(), 0u);
    list.InsertAt(0, &b);
    EXPECT_EQ(list.First(), list.Last());
    EXPECT_EQ(Items(list), "b");
    // Trace: b, then bd; next come abd and abcd, and Append gives abcde.
    list.InsertAt(list.Count(), &d);  // at Count() it appends
    list.InsertAt(0, &a);
    list.InsertAt(2, &c);
    list.Append(&e);
    EXPECT_EQ(Items(list), "abcde");
    EXPECT_EQ(list.ItemAt(2), &c);

    // Removing the first, the last and then index 1 turns abcde into bcde, bcd and bd.
    list.RemoveAt(0);
    list.RemoveNode(list.Last());
    list.RemoveAt(1);
    EXPECT_EQ(Items(list), "bd");
    list.InsertBefore(list.First(), &a);
    list.InsertAfter(list.Last(), &e);
    EXPECT_EQ(Items(list), "abde");
    EXPECT_EQ(list.Count(), 4u);
}

TEST(OvList, RemoveAllLeavesItemsAlive)
{
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    OvList list;
    list.Append(first.get());
    list.Append(second.get());
    // RemoveAll unlinks the nodes without deleting the items, which the shared pointers still own.
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(*first + *second, 3);  // the items were not touched
}

}  // namespace
