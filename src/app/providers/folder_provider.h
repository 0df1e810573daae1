#pragma once

#include "models/folder.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace quorvel {

class StorageService;

// The learner's folders, always read fresh from the store. Emits changed() after every
// change it makes.
class FolderProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the state holders")
public:
    using Folders = std::vector<std::shared_ptr<Folder>>;

    explicit FolderProvider(StorageService &storage, QObject *parent = nullptr);

    // The folders not marked deleted, in the store's order.
    Folders folders() const;
    // The name is kept exactly as typed; the new folder goes after the existing ones.
    std::shared_ptr<Folder> createFolder(const QString &name);
    void renameFolder(const QString &folderId, const QString &name);
    // Marks the folder's files deleted (removing local copies of imported files), forgets
    // where listening stopped in it, then marks the folder deleted. Its sentences stay
    // with their files.
    void deleteFolderWithContents(const QString &folderId);

signals:
    void changed();

private:
    StorageService &m_storage;
};

} // namespace quorvel
