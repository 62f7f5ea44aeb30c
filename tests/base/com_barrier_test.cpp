// What a COM method's caller hears when its body throws.
#include "base/com_barrier.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace kelvorn {
namespace {

TEST(ComBarrier, AnswersTheBodysResultOrTheFailureItThrew) {
    EXPECT_EQ(comBarrier([] {}), S_OK);
    EXPECT_EQ(comBarrier([] { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(comBarrier([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_EQ(comBarrier([] { throw std::length_error("too long"); }), E_FAIL);
    EXPECT_EQ(comBarrier([] { throw 42; }), E_FAIL);
}

}  // namespace
}  // namespace kelvorn
