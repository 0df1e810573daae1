/*
 * Writes a record back into the box it remembers, under its key.
 */
#include "stored_object.h"

#include "box.h"
#include "store_error.h"

namespace quorvel::store {

void StoredObject::save() {
    // Null once the record was detached or its box no longer exists.
    auto b = m_box.lock();
    if (!b) throw StoreError(StoreError::Kind::NotInBox, QStringLiteral("This object is currently not in a box."));
    b->put(m_key, Value(shared_from_this()));
}

} // namespace quorvel::store
