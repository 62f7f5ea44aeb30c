// The one-object enumerator a container and a control hand out: what Next, Skip, Reset and
// Clone answer, and that it holds its object for as long as it lives.
#include "base/single_item_enum.h"

#include <ocidl.h>

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

// A bare IUnknown that counts its references.
struct CountedObject : IUnknown {
    LONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void** out) noexcept override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() noexcept override { return --refs; }
};

using UnknownEnum = win::SingleItemEnum<IEnumUnknown, IUnknown>;

TEST(SingleItemEnum, GivesItsObjectOnceThenTheEnd) {
    CountedObject object;
    auto enumerator = win::ComPtr<IEnumUnknown>::adopt(UnknownEnum::make(IID_IEnumUnknown, &object));
    ASSERT_TRUE(enumerator);
    EXPECT_EQ(object.refs, 2);

    IUnknown* items[2] = {};
    ULONG fetched = 9;
    EXPECT_EQ(enumerator->Next(2, items, &fetched), S_FALSE);  // one of the two asked for
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(items[0], &object);
    items[0]->Release();
    EXPECT_EQ(enumerator->Next(1, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(enumerator->Next(1, nullptr, &fetched), E_POINTER);

    EXPECT_EQ(enumerator->Reset(), S_OK);
    win::ComPtr<IEnumUnknown> clone;
    ASSERT_EQ(enumerator->Clone(clone.put()), S_OK);
    EXPECT_EQ(clone->Next(1, items, nullptr), S_OK);  // the clone starts where the original stood
    items[0]->Release();

    const struct {
        ULONG skip;
        HRESULT expected;
    } skips[] = {{0, S_OK}, {1, S_OK}, {2, S_FALSE}};
    for (const auto& c : skips) {
        enumerator->Reset();
        EXPECT_EQ(enumerator->Skip(c.skip), c.expected) << "skip " << c.skip;
    }
    enumerator->Reset();
    EXPECT_EQ(enumerator->Skip(1), S_OK);
    EXPECT_EQ(enumerator->Skip(1), S_FALSE) << "nothing is left to skip";

    IUnknown* asUnknown = nullptr;
    EXPECT_EQ(enumerator->QueryInterface(IID_IEnumUnknown, reinterpret_cast<void**>(&asUnknown)), S_OK);
    asUnknown->Release();
    EXPECT_EQ(enumerator->QueryInterface(IID_IEnumConnectionPoints, reinterpret_cast<void**>(&asUnknown)),
              E_NOINTERFACE);

    clone.reset();
    enumerator.reset();
    EXPECT_EQ(object.refs, 1) << "the enumerators let their object go";
}

}  // namespace
}  // namespace kelvorn
