#pragma once
// Managed state: one object per type, registered once and shared with every command.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace kestrel {

class StateRegistry {
public:
    // Any thread. Registers `value` under its type; a second registration of a type is refused (false) and
    // the new object is dropped here.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = entries_.try_emplace(std::type_index(typeid(T)));
        if (!inserted) return false;
        it->second = std::move(value);
        return true;
    }

    // Any thread. The registered object of type T, or null.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(std::type_index(typeid(T)));
        if (it == entries_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::any> entries_;
};

}  // namespace kestrel
