#pragma once

#include "key.h"

#include <memory>

namespace quorvel::store {

class BoxBase;

// Base of every record kept in a box. A record put into a box, or read from one,
// remembers that box and its key so that save() can write it back.
class StoredObject : public std::enable_shared_from_this<StoredObject> {
public:
    virtual ~StoredObject() = default;

    std::shared_ptr<BoxBase> box() const { return m_box.lock(); }
    bool isInBox() const { return !m_box.expired(); }
    const Key &key() const { return m_key; }

    // Puts the record into its box again under its key (one frame).
    // Throws "This object is currently not in a box." when it belongs to no box.
    void save();

protected:
    StoredObject() = default;
    // A copy is a new object: it belongs to no box.
    StoredObject(const StoredObject &) : std::enable_shared_from_this<StoredObject>() {}
    StoredObject &operator=(const StoredObject &) { return *this; }

private:
    friend class BoxBase;
    void attach(const std::shared_ptr<BoxBase> &box, const Key &key) { m_box = box; m_key = key; }
    void detach() { m_box.reset(); m_key = Key(); }

    std::weak_ptr<BoxBase> m_box;
    Key m_key;
};

} // namespace quorvel::store
