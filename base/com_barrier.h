// The exception barrier of a COM method: a caller across the interface knows nothing of C++
// exceptions, only HRESULTs, and one that runs out of memory should be told so.
#pragma once

#include <windows.h>

#include <new>
#include <type_traits>
#include <utility>

#include "base/exception_barrier.h"

namespace kelvorn {

// Runs a COM method's body: its HRESULT, or S_OK when it returns nothing; E_OUTOFMEMORY
// when an allocation failed and E_FAIL for anything else thrown.
template <typename Body>
HRESULT comBarrier(Body&& body) noexcept {
    return exceptionBarrier(E_FAIL, [&]() -> HRESULT {
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                body();
                return S_OK;
            } else {
                return body();
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    });
}

}  // namespace kelvorn
