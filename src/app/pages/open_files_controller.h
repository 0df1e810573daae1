#pragma once

#include "pages/screen_controller.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quorvel {

// "Open with": files handed to the program from outside (its command line, a later start)
// are imported into a folder the user picks, by that folder's file list, so they take the
// same import as files chosen there. The window shows the folders as a sheet of entries,
// the last one creating a new folder for them.
class OpenFilesController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString prompt READ prompt NOTIFY filesChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY filesChanged)
    Q_PROPERTY(QStringList files READ files NOTIFY filesChanged)
public:
    // Where the chosen folder's list finds the files (the application root by default).
    using HandOff = std::function<void(const QString &folderId, const QStringList &paths)>;

    explicit OpenFilesController(QObject *parent = nullptr);

    QString prompt() const;
    // [{text: folder name}, ..., {text: "创建新目录"}]
    QVariantList entries() const;
    QStringList files() const { return m_files; }
    void setHandOff(HandOff handOff) { m_handOff = std::move(handOff); }

    // Keeps the audio files among `paths` (added to any still waiting) and asks which
    // folder they go to; with none, says that nothing can be imported.
    Q_INVOKABLE void open(const QStringList &paths);
    // The sheet's answer: a folder's index, or the last entry (a new folder is named first).
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void createFolderAndImport(const QString &name);
    // The sheet closed: unless a new folder's name is being asked for them, files not
    // imported by a choice are dropped (a later "open with" starts afresh).
    Q_INVOKABLE void sheetClosed();
    // Nothing is imported (the name dialog was closed, Esc).
    Q_INVOKABLE void cancel();

signals:
    void filesChanged();
    void chooserRequested();
    void folderNameRequested();

private:
    void importInto(const QString &folderId);

    QStringList m_files;
    QStringList m_folderIds;
    QStringList m_folderNames;
    HandOff m_handOff;
    bool m_naming = false;   // the new folder's name is being asked
};

} // namespace quorvel
