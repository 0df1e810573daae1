/*
 * Asks the UI host for audio files and turns the answer into the text the gallery shows, announced
 * through pickedTextChanged.
 */
#include "gallery_requests.h"

#include <QPointer>

namespace quorvel {

// The returned task is not awaited; the answer arrives later through pickedTextChanged.
void GalleryRequests::pickAudioFiles() { pick(); }

QCoro::Task<> GalleryRequests::pick() {
    QPointer<GalleryRequests> self(this);
    const QString title = QStringLiteral("选择音频文件");
    const QStringList extensions{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav")};
    const QStringList paths = co_await m_host.pickFiles(title, extensions, true);
    // The object may be destroyed while the picker is open, and in that case the QPointer is null,
    // so no member is touched.
    if (!self) co_return;
    m_pickedText = paths.isEmpty() ? QStringLiteral("未选择文件")
                                   : QStringLiteral("已选择 %1 个文件：%2").arg(paths.size()).arg(paths.join(QStringLiteral("、")));
    emit pickedTextChanged();
}

} // namespace quorvel
