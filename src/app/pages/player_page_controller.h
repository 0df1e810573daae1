#pragma once

#include "models/audio_file.h"
#include "models/playback_loop_mode.h"
#include "models/sentence.h"
#include "pages/list_model.h"
#include "pages/screen_controller.h"
#include "services/cloud/asr_service.h"
#include "services/playback/audio_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class ApiClient;
class KeepAwake;
class OssService;

// The player screen: one audio file played inside the playlist of its folder, its
// sentences as a list that follows the position, the detail view of one sentence, word
// capture, subtitle import and cloud recognition. The page sets audioFileId and
// initialPosition, then calls start(); the screen closes itself through closeRequested().
//
// Keyboard practice rides on the same invokables: previous/next/replay sentence and the
// sentence repeat ("单句循环"), which returns to the sentence's start whenever playback
// reaches its end, independently of the folder's loop mode.
class PlayerPageController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString audioFileId READ audioFileId WRITE setAudioFileId NOTIFY fileChanged)
    Q_PROPERTY(double initialPosition READ initialPosition WRITE setInitialPosition NOTIFY fileChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY loadingChanged)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY fileChanged)
    Q_PROPERTY(QString title READ title NOTIFY fileChanged)
    Q_PROPERTY(int fileIndex READ fileIndex NOTIFY fileChanged)
    Q_PROPERTY(bool canPreviousFile READ canPreviousFile NOTIFY fileChanged)
    Q_PROPERTY(bool canNextFile READ canNextFile NOTIFY fileChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY positionChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY positionChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY positionChanged)
    Q_PROPERTY(int loopMode READ loopModeValue NOTIFY loopModeChanged)
    Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY speedChanged)
    Q_PROPERTY(int textOffset READ textOffset NOTIFY textOffsetChanged)
    Q_PROPERTY(bool canShrinkText READ canShrinkText NOTIFY textOffsetChanged)
    Q_PROPERTY(bool canGrowText READ canGrowText NOTIFY textOffsetChanged)
    Q_PROPERTY(int englishSize READ englishSize NOTIFY textOffsetChanged)
    Q_PROPERTY(int chineseSize READ chineseSize NOTIFY textOffsetChanged)
    Q_PROPERTY(quorvel::ListModel *sentences READ sentenceModel CONSTANT)
    Q_PROPERTY(bool hasSentences READ hasSentences NOTIFY sentencesChanged)
    Q_PROPERTY(int currentSentence READ currentSentence NOTIFY currentSentenceChanged)
    Q_PROPERTY(bool sentenceRepeat READ sentenceRepeat NOTIFY sentenceRepeatChanged)
    Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY detailChanged)
    Q_PROPERTY(QString detailEnglish READ detailEnglish NOTIFY detailChanged)
    Q_PROPERTY(QString detailChinese READ detailChinese NOTIFY detailChanged)
    Q_PROPERTY(quorvel::ListModel *detailPieces READ detailPieces CONSTANT)
    Q_PROPERTY(bool recognising READ recognising NOTIFY recognitionChanged)
    Q_PROPERTY(QString recognitionText READ recognitionText NOTIFY recognitionChanged)
public:
    enum SentenceRole { SentenceId = Qt::UserRole, English, Chinese, InPool, Current };
    Q_ENUM(SentenceRole)
    enum PieceRole { PieceText = Qt::UserRole, PieceWord };   // word "" = not tappable
    Q_ENUM(PieceRole)

    static constexpr int kMinTextOffset = -4, kMaxTextOffset = 8;
    static constexpr int kEnglishBase = 22, kChineseBase = 16;
    static const QList<double> kSpeeds;

    explicit PlayerPageController(QObject *parent = nullptr);
    ~PlayerPageController() override;

    // Cloud and platform services other than the process-wide ones (tests).
    void setCloud(ApiClient *api, OssService *oss, AsrService::Polling polling = {});
    void setKeepAwake(KeepAwake *keepAwake) { m_keepAwake = keepAwake; }

    QString audioFileId() const { return m_audioFileId; }
    void setAudioFileId(const QString &id);
    double initialPosition() const { return m_initialPosition; }
    void setInitialPosition(double ms);

    bool loading() const { return m_loading; }
    QString loadingText() const { return m_loadingText; }
    bool hasFile() const { return bool(m_file); }
    QString title() const { return m_file ? m_file->fileName : QStringLiteral("播放"); }
    int fileIndex() const { return m_fileIndex; }
    bool canPreviousFile() const { return m_fileIndex >= 1; }
    bool canNextFile() const { return m_fileIndex >= 0 && m_fileIndex < int(m_playlist.size()) - 1; }
    bool playing() const { return m_playing; }
    qint64 position() const { return m_position; }
    qint64 total() const { return m_total; }
    double sliderValue() const;
    QString positionText() const { return clock(m_position); }
    QString totalText() const { return clock(m_total); }
    PlaybackLoopMode loopMode() const { return m_loopMode; }
    int loopModeValue() const { return int(m_loopMode); }
    double speed() const { return m_speed; }
    QString speedText() const { return speedLabel(m_speed); }
    int textOffset() const { return m_textOffset; }
    bool canShrinkText() const { return m_textOffset > kMinTextOffset; }
    bool canGrowText() const { return m_textOffset < kMaxTextOffset; }
    int englishSize() const { return kEnglishBase + m_textOffset; }
    int chineseSize() const { return kChineseBase + m_textOffset; }
    ListModel *sentenceModel() { return &m_sentenceModel; }
    bool hasSentences() const { return !m_sentences.empty(); }
    const std::vector<std::shared_ptr<Sentence>> &sentences() const { return m_sentences; }
    int currentSentence() const { return m_current; }
    bool sentenceRepeat() const { return m_repeatIndex >= 0; }
    bool detailOpen() const { return bool(m_selected); }
    QString detailEnglish() const { return m_selected ? m_selected->englishText : QString(); }
    QString detailChinese() const;
    ListModel *detailPieces() { return &m_detailPieces; }
    bool recognising() const { return m_recognising; }
    QString recognitionText() const { return m_recognitionText; }
    std::shared_ptr<AudioFile> audioFile() const { return m_file; }

    // Opening: keeps the display awake and loads the file (the returned task ends when the
    // player is ready, failed, or the screen asked to close).
    Q_INVOKABLE void start() { open(); }
    QCoro::Task<void> open();

    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void back10();
    Q_INVOKABLE void forward10();
    Q_INVOKABLE void previousFile();
    Q_INVOKABLE void nextFile();
    Q_INVOKABLE void seekTo(double ms);
    Q_INVOKABLE void cycleLoopMode();
    Q_INVOKABLE void setSpeed(double speed);
    Q_INVOKABLE void shrinkText();
    Q_INVOKABLE void growText();
    // A tapped card: seek to its start, and play.
    Q_INVOKABLE void playSentence(int index);
    Q_INVOKABLE void previousSentence() { playSentence(std::max(0, m_current - 1)); }
    Q_INVOKABLE void nextSentence();
    Q_INVOKABLE void replaySentence();
    Q_INVOKABLE void toggleSentenceRepeat();

    // The "+" of a card: the detail view, or a note when the sentence is in the pool already.
    Q_INVOKABLE void openDetail(int index);
    Q_INVOKABLE void closeDetail();
    Q_INVOKABLE void addSelectedToPool();
    Q_INVOKABLE void tapWord(const QString &word) { addWord(word); }
    QCoro::Task<void> addWord(QString word);
    Q_INVOKABLE void importSubtitleFile() { importSubtitles(); }
    QCoro::Task<void> importSubtitles();
    Q_INVOKABLE void recognize() { recognizeAudio(); }
    QCoro::Task<void> recognizeAudio();

    // The player's events (subscribed once loaded; public so the rules can be driven
    // with exact positions).
    void onPlayerState(PlayerState state);
    void onPosition(qint64 ms);
    void onDuration(std::optional<qint64> ms);
    void onCurrentIndex(std::optional<int> index);

    // A piece of English text as a word for the word book: everything but letters,
    // digits, '_', '\'' and '-' removed ("don't," -> "don't"); "" when nothing is left.
    static QString cleanWord(const QString &piece);
    // The English text's pieces (split at white space runs), each with its cleaned word.
    static QList<QPair<QString, QString>> pieces(const QString &english);
    // "3:05", "65:00": minutes not padded.
    static QString clock(qint64 ms);
    static QString speedLabel(double speed);   // "1.0x", "0.75x"
    static QString loopModeMessage(PlaybackLoopMode mode);

signals:
    void fileChanged();
    void loadingChanged();
    void playingChanged();
    void positionChanged();
    void loopModeChanged();
    void speedChanged();
    void textOffsetChanged();
    void sentencesChanged();
    void currentSentenceChanged();
    void sentenceRepeatChanged();
    void detailChanged();
    void recognitionChanged();
    // The view scrolls a card into view, or the list back to its top (animated).
    void scrollToSentence(int index);
    void scrollToTop();
    // The screen closes itself (the local copy is missing and was not downloaded).
    void closeRequested();

private:
    QCoro::Task<void> load();
    QCoro::Task<bool> ensureLocalCopy();
    void fail(const QString &text);
    void setLoading(bool loading, const QString &text = QString());
    bool holdsPlaylist(const AudioService &audio) const;
    void subscribe();
    void readSentences();
    void setCurrent(int index, bool announce);
    int sentenceAt(qint64 ms) const;
    void updateCurrentSentence(qint64 ms);
    void handleCompletion();
    void sendNowPlaying(qint64 positionMs);
    void stopRepeat();
    void seekOwn(qint64 ms);
    QString groupId() const;
    QString folderName() const;
    AudioService *player() const { return context().player; }

    QString m_audioFileId;
    double m_initialPosition = -1;
    bool m_started = false;

    std::shared_ptr<AudioFile> m_file;
    std::vector<std::shared_ptr<AudioFile>> m_playlist;
    int m_fileIndex = 0;
    std::vector<std::shared_ptr<Sentence>> m_sentences;
    int m_current = -1;
    qint64 m_position = 0;
    qint64 m_total = 0;
    bool m_playing = false;
    bool m_loading = true;
    QString m_loadingText;
    PlaybackLoopMode m_loopMode = PlaybackLoopMode::off;
    double m_speed = 1.0;
    int m_textOffset = 0;
    std::shared_ptr<Sentence> m_selected;
    bool m_recognising = false;
    QString m_recognitionText;
    bool m_restartGuard = false;
    qint64 m_lastPosition = 0;
    bool m_completed = false;          // the last state reported was "completed"
    int m_repeatIndex = -1;            // the sentence repeated, -1 when off
    bool m_repeatSeekPending = false;  // sent back to its start; reports past its end are stale
    bool m_subscribed = false;

    ListModel m_sentenceModel;
    ListModel m_detailPieces;

    ApiClient *m_api = nullptr;
    OssService *m_oss = nullptr;
    AsrService::Polling m_polling;
    KeepAwake *m_keepAwake = nullptr;
};

} // namespace quorvel
