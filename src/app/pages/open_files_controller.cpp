/*
 * Takes audio paths handed in from outside and lets the user pick their folder. open() filters and
 * merges the paths into m_files, and snapshots the folder ids and names for the sheet. choose()
 * either imports into a listed folder or asks for a new folder's name, and createFolderAndImport()
 * finishes that branch. importInto() empties the waiting list, passes the paths to the hand-off
 * function and shows the library tab with that folder's file list. m_folderIds and m_folderNames
 * share their indices with the sheet's entries.
 */
#include "pages/open_files_controller.h"

#include "main/navigation_controller.h"
#include "main/quorvel_app.h"
#include "models/folder.h"
#include "providers/folder_provider.h"

#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace quorvel {

namespace {

const QUrl kFileListPage(QStringLiteral("qrc:/Quorvel/qml/pages/FileListPage.qml"));
// Suffixes are compared lowercased, so "MP3" matches too.
const QStringList kAudioExtensions{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"),
                                   QStringLiteral("aac")};
constexpr int kLibraryTab = 0;

} // namespace

OpenFilesController::OpenFilesController(QObject *parent) : ScreenController(parent) {
    // By default the paths go to the application root when one exists; setHandOff replaces this.
    m_handOff = [](const QString &folderId, const QStringList &paths) {
        if (QuorvelApp *root = QuorvelApp::instance()) root->handImport(folderId, paths);
    };
}

QString OpenFilesController::prompt() const {
    return QStringLiteral("将 %1 个音频文件导入到：").arg(m_files.size());
}

QVariantList OpenFilesController::entries() const {
    QVariantList list;
    for (const QString &name : m_folderNames) list << QVariantMap{{QStringLiteral("text"), name}};
    list << QVariantMap{{QStringLiteral("text"), QStringLiteral("创建新目录")}};
    return list;
}

void OpenFilesController::open(const QStringList &paths) {
    FolderProvider *folders = context().folders;
    if (!folders) return;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // Keeps only existing regular files with a listed suffix, by absolute path, and skips any
        // already waiting, so a file given twice is imported once.
        if (info.isFile() && kAudioExtensions.contains(info.suffix().toLower()) && !m_files.contains(info.absoluteFilePath()))
            m_files << info.absoluteFilePath();
    }
    // Only when nothing is waiting at all, counting files from earlier calls.
    if (m_files.isEmpty()) {
        // Subtitles need the audio file they belong to: they are imported from its row.
        ui().notice(QStringLiteral("无法导入"),
                    QStringLiteral("没有可以导入的音频文件。可导入 mp3、m4a、wav、aac 格式的音频；字幕请在目录的文件列表中为音频导入。"));
        return;
    }
    // The folder list is captured now. choose() indexes this copy, so folders added later do not
    // shift the entries.
    m_folderIds.clear();
    m_folderNames.clear();
    for (const auto &folder : folders->folders()) {
        m_folderIds << folder->id;
        m_folderNames << folder->name;
    }
    emit filesChanged();
    emit chooserRequested();
}

void OpenFilesController::choose(int index) {
    if (m_files.isEmpty()) return;
    // An index equal to the folder count is the trailing new-folder entry; any other out-of-range
    // index is ignored.
    if (index >= 0 && index < m_folderIds.size()) importInto(m_folderIds[index]);
    else if (index == m_folderIds.size()) {
        m_naming = true;
        emit folderNameRequested();
    }
}

void OpenFilesController::createFolderAndImport(const QString &name) {
    FolderProvider *folders = context().folders;
    // Acts only while a name is being asked for, with files waiting and a non-empty name. If the
    // folder cannot be created, the files stay waiting.
    if (!folders || !m_naming || m_files.isEmpty() || name.isEmpty()) return;
    if (const auto folder = folders->createFolder(name)) importInto(folder->id);
}

void OpenFilesController::sheetClosed() {
    // While a name is being asked for, the sheet closes before the name dialog opens, so the files
    // are kept.
    if (!m_naming) cancel();
}

void OpenFilesController::cancel() {
    m_naming = false;
    if (m_files.isEmpty()) return;
    m_files.clear();
    emit filesChanged();
}

void OpenFilesController::importInto(const QString &folderId) {
    m_naming = false;
    // The list is emptied before the hand-off, so an open() made during it starts from an empty
    // list.
    const QStringList paths = std::exchange(m_files, {});
    emit filesChanged();
    // Handed over first: the list takes the files as it opens.
    m_handOff(folderId, paths);
    if (NavigationController *nav = context().navigation) {
        nav->switchToTab(kLibraryTab);
        nav->pushSubPage(kFileListPage, {{QStringLiteral("folderId"), folderId}});
    }
}

} // namespace quorvel
