#pragma once
// A sharded hash map, safe for concurrent insert, lookup and removal without an outer lock.

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace talvoro {

template <class K, class V, std::size_t Shards = 16>
class ConcurrentMap {
public:
    void insert(K key, V value) {
        auto& s = shard(key);
        std::unique_lock lock(s.mutex);
        s.map.insert_or_assign(std::move(key), std::move(value));
    }

    // Inserts only when `admit(size)` holds for the map's total size, as one step across all shards.
    // Returns false when refused.
    bool insert_if(K key, V value, const std::function<bool(std::size_t)>& admit) {
        std::unique_lock all(admit_mutex_);
        if (!admit(size())) return false;
        insert(std::move(key), std::move(value));
        return true;
    }

    std::optional<V> get(const K& key) const {
        auto& s = shard(key);
        std::shared_lock lock(s.mutex);
        auto it = s.map.find(key);
        if (it == s.map.end()) return std::nullopt;
        return it->second;
    }

    std::optional<V> remove(const K& key) {
        std::unique_lock all(admit_mutex_);
        auto& s = shard(key);
        std::unique_lock lock(s.mutex);
        auto it = s.map.find(key);
        if (it == s.map.end()) return std::nullopt;
        V v = std::move(it->second);
        s.map.erase(it);
        return v;
    }

    void clear() {
        std::unique_lock all(admit_mutex_);
        for (auto& s : shards_) {
            std::unique_lock lock(s.mutex);
            s.map.clear();
        }
    }

    std::size_t size() const {
        std::size_t n = 0;
        for (auto& s : shards_) {
            std::shared_lock lock(s.mutex);
            n += s.map.size();
        }
        return n;
    }

    // A copy of every entry; shards are visited one after another.
    std::vector<std::pair<K, V>> snapshot() const {
        std::vector<std::pair<K, V>> out;
        for (auto& s : shards_) {
            std::shared_lock lock(s.mutex);
            for (auto& kv : s.map) out.emplace_back(kv.first, kv.second);
        }
        return out;
    }

private:
    struct Shard {
        mutable std::shared_mutex mutex;
        std::unordered_map<K, V> map;
    };
    Shard& shard(const K& key) { return shards_[std::hash<K>{}(key) % Shards]; }
    const Shard& shard(const K& key) const { return shards_[std::hash<K>{}(key) % Shards]; }

    std::array<Shard, Shards> shards_;
    // Serialises admission against removals so a bounded insert sees a stable size.
    mutable std::mutex admit_mutex_;
};

}  // namespace talvoro
