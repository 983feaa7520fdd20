// ComPtr, ComObject and ClassFactory within one module.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/module_lock.h"

namespace velvica {
namespace {

// Three small interfaces and one class that implements two of them drive the object, pointer and
// factory templates inside a single module. The class counts its live instances in a global, so a
// test can tell that the last reference really destroyed the object. MakeBoth passes the reference
// from CreateComObject to a ComPtr, and the tests follow it through copies, moves, raw AddRef and
// Release calls and the module lock count. Since liveObjects is shared, a test must drop its
// objects before it ends, or a later check for zero fails.
class IFirst : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{0B8E1F52-7A44-4D0C-8F0E-000000000001}");
    virtual int First() = 0;

protected:
    ~IFirst() = default;
};

class ISecond : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{0B8E1F52-7A44-4D0C-8F0E-000000000002}");
    virtual int Second() = 0;

protected:
    ~ISecond() = default;
};

// CBoth does not implement this one, so asking for it must take the E_NOINTERFACE path.
class IOther : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{0B8E1F52-7A44-4D0C-8F0E-000000000003}");

protected:
    ~IOther() = default;
};

// A plain int is enough: objects are built and destroyed on the test's own thread, and the extra
// threads below only add and drop references.
int liveObjects = 0;

class CBoth final : public ComObject<IFirst, ISecond> {
public:
    CBoth() { ++liveObjects; }
    ~CBoth() override { --liveObjects; }
    int First() override { return 1; }
    int Second() override { return 2; }
};

ComPtr<IFirst> MakeBoth() {
    ComPtr<IFirst> object;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Callers that need the object check the pointer themselves.
    EXPECT_EQ(CreateComObject<CBoth>(IFirst::kIid, object.PutVoid()), S_OK);
    return object;
}

TEST(ComObjectTest, QueryInterfaceAnswersListedInterfacesWithOneIdentity) {
    const ComPtr<IFirst> first = MakeBoth();
    ASSERT_TRUE(first);
    ComPtr<ISecond> second;
    ASSERT_EQ(first.As(&second), S_OK);
    EXPECT_EQ(second->Second(), 2);

    // IFirst and ISecond each bring their own IUnknown base, so plain casts could give two
    // addresses. QueryInterface has to settle on one of them whichever interface it is asked
    // through.
    ComPtr<IUnknown> fromFirst;
    ComPtr<IUnknown> fromSecond;
    ASSERT_EQ(first.As(&fromFirst), S_OK);
    ASSERT_EQ(second.As(&fromSecond), S_OK);
    EXPECT_EQ(fromFirst, fromSecond);  // IUnknown is the identity of the object

    ComPtr<IOther> other;
    EXPECT_EQ(first.As(&other), E_NOINTERFACE);
    EXPECT_FALSE(other);
    EXPECT_EQ(first->QueryInterface(IFirst::kIid, nullptr), E_POINTER);
}

TEST(ComObjectTest, LastReleaseDestroysAndCountsTheModule) {
    const std::uint32_t locksBefore = com::ModuleLockCount();
    {
        ComPtr<IFirst> first = MakeBoth();
        EXPECT_EQ(liveObjects, 1);
        EXPECT_EQ(com::ModuleLockCount(), locksBefore + 1);
        // first is the only holder with a count of 1, so AddRef returns 2 and Release goes back to
        // 1.
        EXPECT_EQ(first->AddRef(), 2u);
        EXPECT_EQ(first->Release(), 1u);
    }
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(com::ModuleLockCount(), locksBefore);
}

TEST(ComObjectTest, ObjectWithoutTheRequestedInterfaceIsNotKept) {
    // A non-null start value shows that the failed call itself writes null.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateComObject<CBoth>(IOther::kIid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(liveObjects, 0);
}

TEST(ComObjectTest, ConcurrentAddRefAndReleaseKeepTheCount) {
    ComPtr<IFirst> first = MakeBoth();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([raw = first.Get()] {
            for (int i = 0; i < 10000; ++i) {
                // Takes one reference from the raw pointer and one by copying, and drops both at
                // the end of the pass. first keeps the object alive throughout.
                ComPtr<IFirst> copy(raw);
                ComPtr<IFirst> another = copy;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // One reference is first's and one is this call's; a lost update in the threads would give
    // another number.
    EXPECT_EQ(first->AddRef(), 2u);
    first->Release();
    first.Reset();
    EXPECT_EQ(liveObjects, 0);
}

TEST(ComPtrTest, AttachDetachAndCopies) {
    IFirst* raw = nullptr;
    ASSERT_EQ(CreateComObject<CBoth>(IFirst::kIid, reinterpret_cast<void**>(&raw)), S_OK);
    {
        ComPtr<IFirst> owner;
        owner.Attach(raw);  // takes over the reference, no AddRef
        ComPtr<IFirst> copy = owner;
        // The move hands over copy's reference, so the count stays at 2.
        ComPtr<IFirst> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved, owner);
        IFirst* detached = moved.Detach();
        EXPECT_EQ(detached, raw);
        EXPECT_EQ(detached->Release(), 1u);  // only owner's reference is left
        ComPtr<IUnknown> base = ComPtr<IUnknown>(owner);
        EXPECT_TRUE(base);
        // owner and base hold two references and CopyTo adds a third, so the Release below returns
        // 2.
        IFirst* out = nullptr;
        EXPECT_EQ(owner.CopyTo(&out), S_OK);
        EXPECT_EQ(out->Release(), 2u);
    }
    EXPECT_EQ(liveObjects, 0);

    const ComPtr<IFirst> empty;
    ComPtr<ISecond> second;
    EXPECT_EQ(empty.As(&second), E_POINTER);
}

TEST(ClassFactoryTest, CreatesObjectsAndRefusesAggregation) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CreateComObject<ClassFactory<CBoth>>(IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<ISecond> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, ISecond::kIid, second.PutVoid()), S_OK);
    EXPECT_EQ(second->Second(), 2);

    void* object = reinterpret_cast<void*>(1);
    // A non-null outer object asks for aggregation, which is refused before anything is handed
    // out.
    EXPECT_EQ(factory->CreateInstance(second.Get(), IFirst::kIid, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);

    // The live object already counts, so the checks compare with this value and not with zero.
    const std::uint32_t locks = com::ModuleLockCount();
    EXPECT_EQ(factory->LockServer(true), S_OK);
    EXPECT_EQ(com::ModuleLockCount(), locks + 1);
    EXPECT_EQ(com::ModuleCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(false), S_OK);
    EXPECT_EQ(com::ModuleLockCount(), locks);
}

TEST(ClassFactoryTest, ClassTableServesListedClassesOnly) {
    constexpr CLSID kBoth = MakeGuid("{0B8E1F52-7A44-4D0C-8F0E-0000000000B0}");
    constexpr ClassEntry kTable[] = {{kBoth, "Both", &ServeClassFactory<CBoth>}};
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(GetClassObjectFromTable(kTable, kBoth, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_TRUE(factory);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetClassObjectFromTable(kTable, GUID_NULL, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(GetClassObjectFromTable(kTable, kBoth, IID_IClassFactory, nullptr), E_POINTER);
}

}  // namespace
}  // namespace velvica
