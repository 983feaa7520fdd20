// The process's running object table: registrations by name that keep their object alive
// until revoked.

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/com/com_ptr.h"
#include "player/graph/engine/filter_graph.h"
#include "player/graph/engine/running_object_table.h"

namespace velvica::player::graph {
namespace {

// AddRef and Release are balanced, so reading the count leaves it unchanged. Release answers the
// count after its own decrement, which is the number of references held outside this call. The
// ComPtr and the table's registration together give 2, and Revoke brings it back to 1, which is
// how the first test shows that a registration owns a reference.
std::uint32_t RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST(RunningObjectTableTest, RegisterLookUpAndRevoke) {
    RunningObjectTable table;
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    // An object with several COM interfaces has several IUnknown bases. Going through
    // IGraphBuilder picks one of them, so that the pointer comparison after the lookup is made on
    // the same base.
    IUnknown* object = static_cast<IGraphBuilder*>(graph.Get());
    char name[64];
    std::snprintf(name, sizeof name, "FilterGraph %08x pid %08x", 0x1234abcdu, 42u);

    std::uint32_t cookie = 0;
    ASSERT_EQ(table.Register(name, object, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(RefCount(object), 2u);  // the table keeps it alive
    EXPECT_EQ(table.Names(), std::vector<std::string>{name});

    ComPtr<IUnknown> found;
    ASSERT_EQ(table.GetObject(name, found.Put()), S_OK);
    EXPECT_EQ(found.Get(), object);
    // The looked-up pointer gives up its reference first; kept, it would make the count after
    // Revoke 2 instead of 1.
    found = nullptr;

    ASSERT_EQ(table.Revoke(cookie), S_OK);
    EXPECT_EQ(RefCount(object), 1u);
    EXPECT_EQ(table.GetObject(name, found.Put()), MK_E_UNAVAILABLE);
    EXPECT_EQ(found.Get(), nullptr);
    EXPECT_EQ(table.Revoke(cookie), E_INVALIDARG);
    EXPECT_TRUE(table.Names().empty());
}

TEST(RunningObjectTableTest, ANameTwiceAndBadArguments) {
    RunningObjectTable table;
    ComPtr<CFilterGraph> first(new CFilterGraph);
    ComPtr<CFilterGraph> second(new CFilterGraph);
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    ASSERT_EQ(table.Register("graph", static_cast<IGraphBuilder*>(first.Get()), &a), S_OK);
    // This is a success code: the second registration is made as well and has its own cookie,
    // which must be revoked separately.
    ASSERT_EQ(table.Register("graph", static_cast<IGraphBuilder*>(second.Get()), &b),
              MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(a, b);
    ComPtr<IUnknown> found;
    // While both are registered the name finds the earlier object; once that one is revoked, the
    // same name finds the later one.
    ASSERT_EQ(table.GetObject("graph", found.Put()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IUnknown*>(static_cast<IGraphBuilder*>(first.Get())));
    ASSERT_EQ(table.Revoke(a), S_OK);
    ASSERT_EQ(table.GetObject("graph", found.Put()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IUnknown*>(static_cast<IGraphBuilder*>(second.Get())));
    ASSERT_EQ(table.Revoke(b), S_OK);

    // Starting from 7 shows that a refused Register writes 0 to the cookie instead of leaving it
    // as it was.
    std::uint32_t cookie = 7;
    EXPECT_EQ(table.Register("none", nullptr, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(table.Register("none", static_cast<IGraphBuilder*>(first.Get()), nullptr), E_POINTER);
    EXPECT_EQ(table.Revoke(0), E_INVALIDARG);
}

TEST(RunningObjectTableTest, TheProcessHasOneTable) {
    RunningObjectTable* table = nullptr;
    ASSERT_EQ(GetRunningObjectTable(&table), S_OK);
    EXPECT_EQ(table, &RunningObjectTable::Instance());
    EXPECT_EQ(GetRunningObjectTable(nullptr), E_POINTER);

    ComPtr<CFilterGraph> graph(new CFilterGraph);
    std::uint32_t cookie = 0;
    ASSERT_EQ(table->Register("process graph", static_cast<IGraphBuilder*>(graph.Get()), &cookie),
              S_OK);
    ComPtr<IUnknown> found;
    EXPECT_EQ(RunningObjectTable::Instance().GetObject("process graph", found.Put()), S_OK);
    // The table belongs to the process, so an entry left here would outlive the test and keep the
    // graph alive.
    EXPECT_EQ(table->Revoke(cookie), S_OK);
}

}  // namespace
}  // namespace velvica::player::graph
