#include "kbdlock/key_table.h"

#include <algorithm>

namespace kelvorn::kbdlock {

void KeyTable::disable(int virtualKey, int modifiers, std::uintptr_t window) {
    bridge::LockGuard guard(lock_);
    for (DisabledKey& key : keys_) {
        if (key.virtualKey == virtualKey && key.modifiers == modifiers) {
            key.window = window;
            return;
        }
    }
    keys_.push_back({virtualKey, modifiers, window});
}

bool KeyTable::enable(int virtualKey, int modifiers) {
    bridge::LockGuard guard(lock_);
    const auto found = std::find_if(keys_.begin(), keys_.end(), [&](const DisabledKey& key) {
        return key.virtualKey == virtualKey && key.modifiers == modifiers;
    });
    if (found == keys_.end()) return false;
    keys_.erase(found);
    return true;
}

bool KeyTable::isDisabled(int virtualKey, int modifiers) const {
    bridge::LockGuard guard(lock_);
    return std::any_of(keys_.begin(), keys_.end(), [&](const DisabledKey& key) {
        return key.virtualKey == virtualKey && key.modifiers == modifiers;
    });
}

std::optional<DisabledKey> KeyTable::at(std::size_t index) const {
    bridge::LockGuard guard(lock_);
    if (index >= keys_.size()) return std::nullopt;
    return keys_[index];
}

bool KeyTable::empty() const {
    bridge::LockGuard guard(lock_);
    return keys_.empty();
}

void KeyTable::clear() {
    bridge::LockGuard guard(lock_);
    keys_.clear();
}

bool KeyTable::matches(const DisabledKey& key, int virtualKey, int held) {
    // The code 0 stands for the modifier keys themselves: with the set 8, the two
    // Windows keys, pressed alone or with anything else.
    if (key.virtualKey == 0) {
        return (key.modifiers & modifier::windows) && (virtualKey == vk::leftWindows || virtualKey == vk::rightWindows);
    }
    // Every modifier of the key must be held; more may be (Alt+Shift+Tab is still Alt+Tab).
    return key.virtualKey == virtualKey && (held & key.modifiers) == key.modifiers;
}

bool KeyTable::blocks(int virtualKey, int held, const ForegroundTest& inForeground) const {
    std::vector<std::uintptr_t> scopes;
    {
        bridge::LockGuard guard(lock_);
        for (const DisabledKey& key : keys_) {
            if (matches(key, virtualKey, held)) scopes.push_back(key.window);
        }
    }
    // The foreground test asks the system: done outside the lock.
    return std::any_of(scopes.begin(), scopes.end(),
                       [&](std::uintptr_t window) { return window == 0 || inForeground(window); });
}

}  // namespace kelvorn::kbdlock
