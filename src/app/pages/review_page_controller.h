#pragma once

#include "models/review_rating.h"
#include "models/sentence.h"
#include "models/word.h"
#include "pages/list_model.h"
#include "pages/screen_controller.h"

#include <QCoroTask>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

struct EcdictEntry;

// The review tab: the start screen with the due counts of the current group, one run of
// words or of sentences at a time (show the answer, grade 1-4, schedule, write the
// history), the clip of a sentence, the pronunciation of a word, taking an item out of
// the review pool, and the review groups.
//
// A run walks its list by index; items graded "again" gather in a retry list that becomes
// the next pass once the list is through. The run is complete when both are used up.
class ReviewPageController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int mode READ mode NOTIFY changed)   // 0 start, 1 words, 2 sentences
    Q_PROPERTY(bool answerShown READ answerShown NOTIFY changed)
    Q_PROPERTY(bool meaningLoading READ meaningLoading NOTIFY changed)
    Q_PROPERTY(bool complete READ complete NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString groupName READ groupName NOTIFY changed)
    Q_PROPERTY(QString currentGroupId READ currentGroupId NOTIFY changed)
    Q_PROPERTY(int streak READ streak NOTIFY changed)
    Q_PROPERTY(int dueWordCount READ dueWordCount NOTIFY changed)
    Q_PROPERTY(int dueSentenceCount READ dueSentenceCount NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString currentWord READ currentWord NOTIFY changed)
    Q_PROPERTY(bool hasEntry READ hasEntry NOTIFY changed)
    Q_PROPERTY(QVariantMap entry READ entry NOTIFY changed)
    Q_PROPERTY(QString sentenceEnglish READ sentenceEnglish NOTIFY changed)
    Q_PROPERTY(QString sentenceChinese READ sentenceChinese NOTIFY changed)
    Q_PROPERTY(bool sentencePlaying READ sentencePlaying NOTIFY playingChanged)
    Q_PROPERTY(quorvel::ListModel *relatedSentences READ relatedSentences CONSTANT)
    Q_PROPERTY(int relatedIndex READ relatedIndex WRITE setRelatedIndex NOTIFY changed)
    Q_PROPERTY(QString completionTitle READ completionTitle NOTIFY changed)
    Q_PROPERTY(int completionXp READ completionXp NOTIFY changed)
    Q_PROPERTY(QVariantList completionStats READ completionStats NOTIFY changed)
    Q_PROPERTY(quorvel::ListModel *groups READ groups CONSTANT)
public:
    enum Mode { Start = 0, WordRun = 1, SentenceRun = 2 };
    enum RelatedRole { RelatedId = Qt::UserRole, RelatedEnglish, RelatedChinese, RelatedPlaying };
    Q_ENUM(RelatedRole)

    explicit ReviewPageController(QObject *parent = nullptr);
    ~ReviewPageController() override;

    int mode() const { return m_mode; }
    bool answerShown() const { return m_answerShown; }
    bool meaningLoading() const { return m_meaningLoading; }
    bool complete() const;
    QString title() const { return QStringLiteral("复习 · ") + groupName(); }
    QString groupName() const { return m_groupName; }
    QString currentGroupId() const { return m_groupId; }
    int streak() const { return m_streak; }
    int dueWordCount() const { return m_dueWords; }
    int dueSentenceCount() const { return m_dueSentences; }
    QString progressText() const;
    QString currentWord() const;
    bool hasEntry() const { return !entry().isEmpty(); }
    QVariantMap entry() const;
    QString sentenceEnglish() const;
    QString sentenceChinese() const;
    bool sentencePlaying() const;
    ListModel *relatedSentences() { return &m_related; }
    int relatedIndex() const { return m_relatedIndex; }
    void setRelatedIndex(int index);
    QString completionTitle() const;
    int completionXp() const;
    QVariantList completionStats() const;
    ListModel *groups() { return m_groups; }

    // The current items (null when none), for tests and the handlers.
    std::shared_ptr<Word> currentWordRecord();
    std::shared_ptr<Sentence> currentSentenceRecord();
    int wordsGraded() const { return m_wordsGraded; }
    int wordRatingActions() const { return m_wordRatingActions; }
    int sentencesGraded() const { return m_sentencesGraded; }

    // Re-reads the current group, the due counts, the streak and the groups (the page
    // calls it whenever the word book notifies). A run in progress is left as it is.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void startWordReview();
    Q_INVOKABLE void startSentenceReview();
    Q_INVOKABLE void showAnswer();
    // 0 again, 1 hard, 2 good, 3 easy; only while the answer shows.
    Q_INVOKABLE void rate(int rating);
    // A key pressed on the screen: true when it did something (Enter, Space, 1-4).
    Q_INVOKABLE bool handleKey(int key);
    // Enter: the current word's pronunciation or the current sentence's clip (a toggle).
    Q_INVOKABLE void playCurrent();
    Q_INVOKABLE void playRelated(int index);
    Q_INVOKABLE void backToStart();
    // Asks, then takes the current item out of the review pool.
    Q_INVOKABLE void removeCurrent() { removeCurrentAfterConfirm(); }
    QCoro::Task<void> removeCurrentAfterConfirm();
    // The cloud button: fetches the current word's missing meaning.
    Q_INVOKABLE void fetchMeaning() { fetchMeaningNow(); }
    QCoro::Task<void> fetchMeaningNow();
    Q_INVOKABLE void selectGroup(const QString &groupId);
    // False (nothing stored) when the trimmed name is empty.
    Q_INVOKABLE bool createGroup(const QString &name);
    Q_INVOKABLE void playWord(const QString &word) { playPronunciation(word); }

    // The stretch of the file a sentence plays: [start, clip end] in whole ms. Long
    // sentences lose a little of their end, which usually carries the next word's onset.
    struct Clip {
        qint64 startMs;
        qint64 endMs;
    };
    static Clip clipFor(double startTime, double endTime);
    // What the dictionary card shows of an entry (texts ready to lay out).
    static QVariantMap entryView(const EcdictEntry &entry);

    QCoro::Task<void> playSentence(std::shared_ptr<Sentence> sentence);
    QCoro::Task<void> playPronunciation(QString word);

signals:
    void changed();
    void playingChanged();
    // The card shakes once (after "again").
    void shakeRequested();

private:
    template <class T> std::shared_ptr<T> current(std::vector<std::shared_ptr<T>> &list, std::vector<std::shared_ptr<T>> &retry);
    void gradeWord(ReviewRating rating);
    void gradeSentence(ReviewRating rating);
    void afterItemChange();
    void loadRelated();
    void stopListening();
    void setPlaying(std::optional<std::pair<QString, double>> playing);
    void updateRelatedPlaying();
    void writeHistory(const QString &prefix, const QString &type, const QString &itemId, ReviewRating rating,
                      qint64 intervalBefore, double easeBefore, qint64 intervalAfter, double easeAfter,
                      const QString &groupId);

    int m_mode = Start;
    bool m_answerShown = false;
    bool m_meaningLoading = false;

    std::vector<std::shared_ptr<Word>> m_words, m_wordRetry;
    int m_wordIndex = 0, m_wordsGraded = 0, m_wordRatingActions = 0, m_wordTotal = 0;
    std::vector<std::shared_ptr<Sentence>> m_sentences, m_sentenceRetry;
    int m_sentenceIndex = 0, m_sentencesGraded = 0, m_sentenceTotal = 0;
    std::vector<std::shared_ptr<Sentence>> m_relatedRecords;
    ListModel m_related;
    int m_relatedIndex = 0;

    QString m_groupId = QStringLiteral("default");
    QString m_groupName;
    int m_streak = 0, m_dueWords = 0, m_dueSentences = 0;
    ListModel *m_groups;

    // The sentence whose clip plays: audio file id and end time.
    std::optional<std::pair<QString, double>> m_playing;
    quint64 m_playRequest = 0;   // the newest play request; an older one stops after its load
    QMetaObject::Connection m_playerListener;
};

} // namespace quorvel
