/*
 * Creates, renames and deletes folders directly in the store and keeps no copy of them. It emits
 * changed() after each operation so that views read the list again.
 */
#include "providers/folder_provider.h"

#include "services/storage/storage_service.h"
#include "utils/app_date_utils.h"
#include "store/record_edit.h"

#include <QUuid>

namespace quorvel {

FolderProvider::FolderProvider(StorageService &storage, QObject *parent) : QObject(parent), m_storage(storage) {}

FolderProvider::Folders FolderProvider::folders() const { return m_storage.getAllFolders(); }

std::shared_ptr<Folder> FolderProvider::createFolder(const QString &name) {
    const QDateTime now = AppDateUtils::now();
    // The sort order is the number of folders already present, so with three folders the new one
    // gets 3.
    auto folder = Folder::create(QUuid::createUuid().toString(QUuid::WithoutBraces), name, now,
                                 qint64(m_storage.getAllFolders().size()), now);
    m_storage.addFolder(folder);
    emit changed();
    return folder;
}

void FolderProvider::renameFolder(const QString &folderId, const QString &name) {
    // Only the first folder with the id is edited, and changed() is emitted even when no folder
    // matches.
    for (const auto &folder : m_storage.getAllFolders()) {
        if (folder->id != folderId) continue;
        store::editRecord(folder, [&](Folder &f) {
            f.name = name;
            f.updatedAt = AppDateUtils::now();
        });
        break;
    }
    emit changed();
}

void FolderProvider::deleteFolderWithContents(const QString &folderId) {
    // The file list is read once before any deletion, so every file in the folder at that moment
    // is removed.
    for (const auto &file : m_storage.getAudioFilesByFolder(folderId)) m_storage.deleteAudioFile(file->id);
    m_storage.deletePlaybackState(folderId);
    m_storage.deleteFolder(folderId);
    emit changed();
}

} // namespace quorvel
