#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::store {

// An ordered map kept as a row of sorted leaves, each a vector of at most kLeafMax
// entries. A box holds hundreds of thousands of entries: one allocation per leaf instead
// of one per entry makes loading, walking and freeing them cheap, and a box that arrives
// in key order (most do) is built by handing over whole leaves. Lookups search the leaves
// by their last keys, then one leaf.
//
// Unlike std::map, an insertion or an erasure moves the entries of its leaf: iterators,
// references and pointers into the map are valid only until the next change.
template <class K, class V>
class SortedLeaves {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using Leaf = std::vector<value_type>;
    static constexpr size_t kLeafMax = 128;

    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = SortedLeaves::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type *, value_type *>;
        using reference = std::conditional_t<Const, const value_type &, value_type &>;
        using Leaves = std::conditional_t<Const, const std::vector<Leaf>, std::vector<Leaf>>;

        Iter() = default;
        Iter(Leaves *leaves, size_t leaf, size_t pos) : m_leaves(leaves), m_leaf(leaf), m_pos(pos) {}
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false> &o) : m_leaves(o.m_leaves), m_leaf(o.m_leaf), m_pos(o.m_pos) {}  // NOLINT

        reference operator*() const { return (*m_leaves)[m_leaf][m_pos]; }
        pointer operator->() const { return &(*m_leaves)[m_leaf][m_pos]; }
        Iter &operator++() {
            if (++m_pos == (*m_leaves)[m_leaf].size()) {
                ++m_leaf;
                m_pos = 0;
            }
            return *this;
        }
        Iter operator++(int) { Iter t = *this; ++*this; return t; }
        Iter &operator--() {
            if (m_pos == 0) {
                --m_leaf;
                m_pos = (*m_leaves)[m_leaf].size() - 1;
            } else {
                --m_pos;
            }
            return *this;
        }
        Iter operator--(int) { Iter t = *this; --*this; return t; }
        friend bool operator==(const Iter &a, const Iter &b) { return a.m_leaf == b.m_leaf && a.m_pos == b.m_pos; }
        friend bool operator!=(const Iter &a, const Iter &b) { return !(a == b); }

    private:
        friend class SortedLeaves;
        template <bool> friend class Iter;
        Leaves *m_leaves = nullptr;
        size_t m_leaf = 0;   // == the number of leaves at the end
        size_t m_pos = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    iterator begin() { return {&m_leaves, 0, 0}; }
    iterator end() { return {&m_leaves, m_leaves.size(), 0}; }
    const_iterator begin() const { return {&m_leaves, 0, 0}; }
    const_iterator end() const { return {&m_leaves, m_leaves.size(), 0}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    const_reverse_iterator crbegin() const { return rbegin(); }
    const_reverse_iterator crend() const { return rend(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() {
        m_leaves.clear();
        m_size = 0;
    }
    const value_type &back() const { return m_leaves.back().back(); }

    iterator lower_bound(const K &key) {
        const auto [leaf, pos] = lowerBound(key);
        return {&m_leaves, leaf, pos};
    }
    const_iterator lower_bound(const K &key) const {
        const auto [leaf, pos] = lowerBound(key);
        return {&m_leaves, leaf, pos};
    }
    iterator find(const K &key) {
        const iterator it = lower_bound(key);
        return it != end() && !(key < it->first) ? it : end();
    }
    const_iterator find(const K &key) const {
        const const_iterator it = lower_bound(key);
        return it != end() && !(key < it->first) ? it : end();
    }
    size_t count(const K &key) const { return find(key) != end() ? 1 : 0; }

    // Puts a key that is not in the map right before `at`, which must be lower_bound(key).
    iterator insert(const_iterator at, K key, V value) {
        size_t leaf = at.m_leaf, pos = at.m_pos;
        // At the start of a leaf, the end of the one before is the same place and moves
        // nothing; past the last entry, a full last leaf is followed by a new one, so that
        // keys arriving in order fill their leaves.
        if (pos == 0 && leaf > 0 && m_leaves[leaf - 1].size() < kLeafMax) {
            --leaf;
            pos = m_leaves[leaf].size();
        } else if (leaf == m_leaves.size()) {
            m_leaves.emplace_back().reserve(kLeafMax);
        }
        Leaf &l = m_leaves[leaf];
        if (l.size() >= kLeafMax && (pos == 0 || pos == l.size())) {
            // A full leaf gets a new neighbour for an entry at its edge: a run of keys
            // going in at one place (between two interleaved runs) then fills that
            // neighbour instead of moving this leaf's entries every time.
            const size_t at = pos == 0 ? leaf : leaf + 1;
            Leaf fresh;
            fresh.reserve(kLeafMax);
            fresh.emplace_back(std::move(key), std::move(value));
            m_leaves.insert(m_leaves.begin() + std::ptrdiff_t(at), std::move(fresh));
            ++m_size;
            return {&m_leaves, at, 0};
        }
        l.emplace(l.begin() + std::ptrdiff_t(pos), std::move(key), std::move(value));
        ++m_size;
        if (l.size() > kLeafMax) {
            const size_t half = l.size() / 2;
            Leaf right;
            right.reserve(kLeafMax);
            right.assign(std::make_move_iterator(l.begin() + std::ptrdiff_t(half)), std::make_move_iterator(l.end()));
            l.erase(l.begin() + std::ptrdiff_t(half), l.end());
            m_leaves.insert(m_leaves.begin() + std::ptrdiff_t(leaf + 1), std::move(right));
            if (pos >= half) {
                ++leaf;
                pos -= half;
            }
        }
        return {&m_leaves, leaf, pos};
    }

    // Adds entries whose keys ascend and all come after the last key of the map.
    void appendLeaf(Leaf leaf) {
        if (leaf.empty()) return;
        m_size += leaf.size();
        if (!m_leaves.empty() && m_leaves.back().size() + leaf.size() <= kLeafMax / 2) {
            Leaf &last = m_leaves.back();
            last.insert(last.end(), std::make_move_iterator(leaf.begin()), std::make_move_iterator(leaf.end()));
            return;
        }
        m_leaves.push_back(std::move(leaf));
    }

    iterator erase(const_iterator at) {
        const size_t leaf = at.m_leaf, pos = at.m_pos;
        Leaf &l = m_leaves[leaf];
        l.erase(l.begin() + std::ptrdiff_t(pos));
        --m_size;
        if (l.empty()) {
            m_leaves.erase(m_leaves.begin() + std::ptrdiff_t(leaf));
            return {&m_leaves, leaf, 0};
        }
        joinThin(leaf);
        return pos == l.size() ? iterator{&m_leaves, leaf + 1, 0} : iterator{&m_leaves, leaf, pos};
    }

    // Erases the entries at `positions` (iterators of this map taken since its last
    // change, each once), in one pass over the leaves they are in.
    void eraseAll(std::vector<const_iterator> positions) {
        if (positions.empty()) return;
        const auto before = [](const const_iterator &a, const const_iterator &b) {
            return a.m_leaf != b.m_leaf ? a.m_leaf < b.m_leaf : a.m_pos < b.m_pos;
        };
        if (!std::is_sorted(positions.begin(), positions.end(), before)) std::sort(positions.begin(), positions.end(), before);
        size_t i = 0;
        while (i < positions.size()) {
            Leaf &l = m_leaves[positions[i].m_leaf];
            size_t out = positions[i].m_pos;
            size_t in = out;
            const size_t leaf = positions[i].m_leaf;
            for (; i < positions.size() && positions[i].m_leaf == leaf; ++i) {
                for (; in < positions[i].m_pos; ++in, ++out)
                    if (in != out) l[out] = std::move(l[in]);
                ++in;   // the erased one
            }
            for (; in < l.size(); ++in, ++out) l[out] = std::move(l[in]);
            m_size -= l.size() - out;
            l.erase(l.begin() + std::ptrdiff_t(out), l.end());
        }
        // Drop the emptied leaves and join thin neighbours.
        std::vector<Leaf> kept;
        kept.reserve(m_leaves.size());
        for (Leaf &l : m_leaves) {
            if (l.empty()) continue;
            if (!kept.empty() && kept.back().size() + l.size() <= kLeafMax
                && (kept.back().size() < kLeafMax / 4 || l.size() < kLeafMax / 4)) {
                kept.back().insert(kept.back().end(), std::make_move_iterator(l.begin()), std::make_move_iterator(l.end()));
                continue;
            }
            kept.push_back(std::move(l));
        }
        m_leaves = std::move(kept);
    }

private:
    // The first entry not below `key`, as (leaf, position); (number of leaves, 0) if none.
    std::pair<size_t, size_t> lowerBound(const K &key) const {
        if (m_leaves.empty() || m_leaves.back().back().first < key) return {m_leaves.size(), 0};
        const auto leaf = std::partition_point(m_leaves.begin(), m_leaves.end(),
                                               [&key](const Leaf &l) { return l.back().first < key; });
        const auto pos = std::partition_point(leaf->begin(), leaf->end(),
                                              [&key](const value_type &e) { return e.first < key; });
        return {size_t(leaf - m_leaves.begin()), size_t(pos - leaf->begin())};
    }

    // A leaf that erasures left thin takes in its right neighbour when both fit in one.
    void joinThin(size_t leaf) {
        Leaf &l = m_leaves[leaf];
        if (l.size() >= kLeafMax / 4 || leaf + 1 >= m_leaves.size()) return;
        Leaf &next = m_leaves[leaf + 1];
        if (l.size() + next.size() > kLeafMax) return;
        l.insert(l.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
        m_leaves.erase(m_leaves.begin() + std::ptrdiff_t(leaf + 1));
    }

    std::vector<Leaf> m_leaves;   // none empty
    size_t m_size = 0;
};

} // namespace quorvel::store
