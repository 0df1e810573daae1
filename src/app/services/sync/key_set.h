#pragma once

#include <QSet>
#include <QString>

#include <cstring>
#include <vector>

namespace quorvel {

// A set of record keys for the sync's removals, which ask it once per record of a whole
// box (every history, every link) and mostly miss. QSet hashes through an out-of-line
// call and compares the stored text on every occupied slot it meets; here the full hash
// sits in a dense array of its own, so a miss reads the asked text once and one or two
// hash words, and a text whose length no key has is not read at all.
class KeySet {
public:
    KeySet() = default;
    KeySet(const QSet<QString> &keys) {   // NOLINT(google-explicit-constructor)
        reserve(keys.size());
        for (const QString &k : keys) insert(k);
    }

    bool isEmpty() const { return m_count == 0; }
    qsizetype size() const { return m_count; }

    bool contains(const QString &key) const {
        if (m_count == 0 || !(m_lengths >> (key.size() & 63) & 1)) return false;
        const quint64 h = hashOf(key);
        for (size_t at = h & m_mask;; at = (at + 1) & m_mask) {
            const quint64 slot = m_hashes[at];
            if (slot == 0) return false;
            if (slot == h && m_keys[at] == key) return true;
        }
    }

    // True when the key was not there yet.
    bool insert(const QString &key) {
        if (size_t(m_count + 1) * 2 > m_hashes.size()) grow(size_t(m_count + 1) * 2);
        const quint64 h = hashOf(key);
        size_t at = h & m_mask;
        for (; m_hashes[at] != 0; at = (at + 1) & m_mask)
            if (m_hashes[at] == h && m_keys[at] == key) return false;
        m_hashes[at] = h;
        m_keys[at] = key;
        m_lengths |= quint64(1) << (key.size() & 63);
        ++m_count;
        return true;
    }

    void remove(const QString &key) {
        if (m_count == 0) return;
        const quint64 h = hashOf(key);
        size_t at = h & m_mask;
        for (;; at = (at + 1) & m_mask) {
            if (m_hashes[at] == 0) return;
            if (m_hashes[at] == h && m_keys[at] == key) break;
        }
        // Linear probing: the keys after the hole that would no longer be found move
        // back into it (no tombstones, so lookups stay short).
        size_t hole = at;
        for (size_t next = (hole + 1) & m_mask; m_hashes[next] != 0; next = (next + 1) & m_mask) {
            const size_t home = m_hashes[next] & m_mask;
            // Movable when its home is not in the cyclic range (hole, next].
            if (((next - home) & m_mask) >= ((next - hole) & m_mask)) {
                m_hashes[hole] = m_hashes[next];
                m_keys[hole] = std::move(m_keys[next]);
                hole = next;
            }
        }
        m_hashes[hole] = 0;
        m_keys[hole] = QString();
        --m_count;
    }

    void unite(const KeySet &other) {
        other.forEach([this](const QString &k) { insert(k); });
    }
    void reserve(qsizetype n) {
        if (size_t(n) * 2 > m_hashes.size()) grow(size_t(n) * 2);
    }

    template <class F> void forEach(F &&f) const {
        for (size_t i = 0; i < m_hashes.size(); ++i)
            if (m_hashes[i] != 0) f(m_keys[i]);
    }
    QSet<QString> toSet() const {
        QSet<QString> out;
        out.reserve(m_count);
        forEach([&out](const QString &k) { out.insert(k); });
        return out;
    }

private:
    static quint64 hashOf(const QString &key) {
        // Eight bytes (four UTF-16 units) per step, multiplied and folded; never 0,
        // which marks a free slot.
        const char *p = reinterpret_cast<const char *>(key.constData());
        size_t n = size_t(key.size()) * 2;
        quint64 h = 0x9e3779b97f4a7c15ull ^ n;
        while (n >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0xff51afd7ed558ccdull;
            h ^= h >> 32;
            p += 8;
            n -= 8;
        }
        if (n) {
            quint64 w = 0;
            std::memcpy(&w, p, n);
            h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
        }
        h ^= h >> 29;
        h *= 0x94d049bb133111ebull;
        h ^= h >> 32;
        return h | 1;
    }

    void grow(size_t atLeast) {
        size_t capacity = 16;
        while (capacity < atLeast) capacity *= 2;
        std::vector<quint64> hashes(capacity, 0);
        std::vector<QString> keys(capacity);
        const size_t mask = capacity - 1;
        for (size_t i = 0; i < m_hashes.size(); ++i) {
            if (m_hashes[i] == 0) continue;
            size_t at = m_hashes[i] & mask;
            while (hashes[at] != 0) at = (at + 1) & mask;
            hashes[at] = m_hashes[i];
            keys[at] = std::move(m_keys[i]);
        }
        m_hashes = std::move(hashes);
        m_keys = std::move(keys);
        m_mask = mask;
    }

    std::vector<quint64> m_hashes;   // 0 = free
    std::vector<QString> m_keys;
    size_t m_mask = 0;
    qsizetype m_count = 0;
    quint64 m_lengths = 0;   // bit (length % 64) set for every length ever inserted
};

} // namespace quorvel
