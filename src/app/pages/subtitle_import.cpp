#include "pages/subtitle_import.h"

#include "models/sentence_id.h"
#include "main/ui_host.h"
#include "services/storage/storage_service.h"
#include "services/subtitles/subtitle_parser.h"
#include "utils/app_date_utils.h"
#include "store/record_edit.h"

namespace quorvel {

QCoro::Task<std::optional<int>> importSubtitles(UiHost &ui, StorageService &storage, std::shared_ptr<AudioFile> audioFile,
                                                QString path) {
    QStringList picked{path};
    if (path.isEmpty()) {
        picked = co_await ui.pickFiles(QStringLiteral("选择字幕文件"), SubtitleParser::supportedExtensions(), false);
        if (picked.isEmpty()) co_return std::nullopt;
    }

    const SubtitleParseResult result = SubtitleParser::parseFile(picked.front());
    if (result.error()) {
        ui.showMessage(*result.error(), 3000);
        co_return std::nullopt;
    }
    if (result.entries().isEmpty()) {
        ui.showMessage(QStringLiteral("字幕文件中没有有效内容"), 4000);
        co_return std::nullopt;
    }

    const auto existing = storage.getSentencesByAudio(audioFile->id);
    if (!existing.empty()) {
        // A named request: GCC 12 destroys braced temporaries inside co_await too early.
        ConfirmRequest request{QStringLiteral("替换句子"),
                               QStringLiteral("该音频已有 %1 条句子，是否用字幕替换？").arg(existing.size()),
                               QStringLiteral("替换"), QStringLiteral("取消"), false};
        const std::optional<bool> answer = co_await ui.confirm(std::move(request));
        if (answer != true) co_return std::nullopt;
    }

    std::vector<std::shared_ptr<Sentence>> sentences;
    const auto &entries = result.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const SubtitleEntry &e = entries[i];
        const QString english = e.englishText().trimmed();
        if (english.isEmpty()) continue;  // skipped, but the index still counts
        const QString id = QStringLiteral("s_%1_%2_%3")
                               .arg(AppDateUtils::now().toMSecsSinceEpoch())
                               .arg(i)
                               .arg(sentenceTextHash(e.englishText()));
        sentences.push_back(Sentence::create(id, audioFile->id, e.startTime(), e.endTime(), english,
                                             e.chineseText().value_or(QString()).trimmed()));
    }
    // The dialog may have stayed open across a sync that removed the file: its sentences
    // would be orphans, and saving the record would bring it back on every machine.
    if (!audioFile->isInBox()) {
        ui.showMessage(QStringLiteral("该音频文件已被删除"), 3000);
        co_return std::nullopt;
    }
    // Sentences still live now (a sync may have changed them while the dialog was open)
    // go out and the new ones come in with one write: a crash keeps one set or the other.
    storage.replaceSentences(storage.getSentencesByAudio(audioFile->id), sentences);
    store::editRecord(audioFile, [](AudioFile &a) {
        a.isProcessed = true;
        a.updatedAt = AppDateUtils::now();
    });
    ui.showMessage(QStringLiteral("成功导入 %1 条句子").arg(sentences.size()));
    co_return int(sentences.size());
}

} // namespace quorvel
