/*
 * Tracks one row text per file id: begin claims an idle file, update rewrites a claimed one, end
 * releases it, and each emits changed only when the table really changed.
 */
#include "providers/transfer_board.h"

namespace quorvel {

bool TransferBoard::begin(const QString &fileId, const QString &text) {
    if (m_texts.contains(fileId)) return false;
    m_texts.insert(fileId, text);
    emit changed(fileId);
    return true;
}

void TransferBoard::update(const QString &fileId, const QString &text) {
    auto it = m_texts.find(fileId);
    if (it == m_texts.end() || *it == text) return;
    *it = text;
    emit changed(fileId);
}

void TransferBoard::end(const QString &fileId) {
    if (m_texts.remove(fileId)) emit changed(fileId);
}

} // namespace quorvel
