#pragma once

#include "box.h"
#include "store_error.h"

#include <memory>
#include <utility>
#include <vector>

// Changes to records that a box holds. Readers share the box's own objects, so an edit
// happens on those objects; a copy taken before the edit gives them their old field
// values back when the write fails, and memory keeps showing what the file holds.
namespace quorvel::store {

namespace detail {
// The box's own object under the record's key, or a failure: a record that left its
// box (a sync pull removed or replaced it meanwhile) must not come back through a save.
template <class T> void requireHeld(const Box<T> *box, const std::shared_ptr<T> &record) {
    const auto owner = record->box();
    const Value *held = owner && (!box || owner.get() == box->base()) ? owner->find(record->key()) : nullptr;
    const auto *object = held ? held->tryAs<std::shared_ptr<StoredObject>>() : nullptr;
    if (!object || object->get() != record.get()) throw StoreError(StoreError::Kind::NotInBox, QStringLiteral("This object is currently not in a box."));
}
} // namespace detail

// Runs `change` on the record and saves it (one frame). When the change or the write
// throws, the record gets its earlier values back and the error goes on to the caller.
template <class T, class Change> void editRecord(const std::shared_ptr<T> &record, Change &&change) {
    detail::requireHeld<T>(nullptr, record);
    T before(*record);
    try {
        change(*record);
        record->save();
    } catch (...) {
        *record = before;   // fields only: the object stays attached to its box
        throw;
    }
}

// A change of several records of one box plus new records, written together: one
// append whose frames a load takes all or not at all. On failure every edited record
// gets its earlier values back and the new ones stay out of the box.
template <class T> class BoxBatch {
public:
    explicit BoxBatch(Box<T> &box) : m_box(box) {}
    // A batch dropped without its commit (the caller failed half-way) takes its edits back.
    ~BoxBatch() { restore(); }
    BoxBatch(const BoxBatch &) = delete;
    BoxBatch &operator=(const BoxBatch &) = delete;

    // The record must be the box's own object; `change` runs at once on it. A failure
    // here takes back the batch's earlier edits too.
    template <class Change> BoxBatch &edit(const std::shared_ptr<T> &record, Change &&change) {
        try {
            detail::requireHeld<T>(&m_box, record);
            m_before.emplace_back(record, std::make_unique<T>(*record));
            change(*record);
        } catch (...) {
            restore();
            throw;
        }
        m_writes.emplace_back(record->key(), record);
        return *this;
    }
    BoxBatch &add(const Key &key, std::shared_ptr<T> record) {
        m_writes.emplace_back(key, std::move(record));
        return *this;
    }
    bool empty() const { return m_writes.empty(); }

    void commit() {
        if (m_writes.empty()) return;
        try {
            m_box.putAll(m_writes);
        } catch (...) {
            restore();
            throw;
        }
        m_before.clear();
        m_writes.clear();
    }

private:
    void restore() {
        for (auto &[record, copy] : m_before) *record = *copy;
        m_before.clear();
        m_writes.clear();
    }

    Box<T> &m_box;
    std::vector<std::pair<std::shared_ptr<T>, std::unique_ptr<T>>> m_before;
    std::vector<std::pair<Key, std::shared_ptr<T>>> m_writes;
};

} // namespace quorvel::store
