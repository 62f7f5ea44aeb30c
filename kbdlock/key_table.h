// The keys and buttons the library blocks, and the rule that decides whether one press is
// blocked. Free of Windows so that the rule is tested natively; the hook thread reads the
// table while the program's thread changes it, so every operation takes the table's lock.
#pragma once

#include "base/lock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kelvorn::kbdlock {

namespace modifier {
inline constexpr int alt = 1, ctrl = 2, shift = 4, windows = 8;
}

// Virtual-key codes the rule needs.
namespace vk {
inline constexpr int leftWindows = 0x5B, rightWindows = 0x5C;
}

struct DisabledKey {
    int virtualKey = 0;
    int modifiers = 0;
    std::uintptr_t window = 0;  // 0: everywhere
};

class KeyTable {
public:
    // True when a key of window scope `window` is in the foreground.
    using ForegroundTest = std::function<bool(std::uintptr_t window)>;

    // Adds the key or, when it is there, gives it the new window.
    void disable(int virtualKey, int modifiers, std::uintptr_t window);
    // False when the key was not disabled.
    bool enable(int virtualKey, int modifiers);
    bool isDisabled(int virtualKey, int modifiers) const;
    std::optional<DisabledKey> at(std::size_t index) const;
    bool empty() const;
    void clear();

    // Whether a press of `virtualKey` while `held` modifiers are down is blocked.
    bool blocks(int virtualKey, int held, const ForegroundTest& inForeground) const;

private:
    static bool matches(const DisabledKey& key, int virtualKey, int held);

    mutable bridge::Lock lock_;
    std::vector<DisabledKey> keys_;
};

}  // namespace kelvorn::kbdlock
