#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace quorvel {

struct ConfirmRequest {
    QString title;
    QString message;
    QString confirmText;
    QString cancelText = QStringLiteral("取消");   // "" shows a single button (a notice)
    bool destructive = false;
    // A third button between cancel and confirm, only for choose().
    QString extraText = QString();
};

// One question put to the user. It always ends exactly once: answered, replaced by a newer
// request of the same kind, abandoned, or ended because its host went away; all but the
// first end with "none" (an invalid QVariant). The waiting side resumes from the event
// loop, never from inside the call that ended the request, so a host being destroyed is
// never re-entered by the flows that waited on it.
class UiRequest : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    QVariant answer() const { return m_answer; }
    // The first call wins; later ones are ignored.
    void finish(const QVariant &answer = QVariant());
    static QCoro::Task<QVariant> wait(std::shared_ptr<UiRequest> request);

signals:
    void finished();

private:
    bool m_finished = false;
    bool m_delivered = false;   // `finished` has been emitted
    QVariant m_answer;
};

// The open requests of one host, by id. Destroying it ends every request still open.
class UiRequests {
public:
    UiRequests() = default;
    UiRequests(const UiRequests &) = delete;
    UiRequests &operator=(const UiRequests &) = delete;
    ~UiRequests() { endAll(); }

    // A new open request and its id (ids start at 1 and are never reused).
    std::pair<int, std::shared_ptr<UiRequest>> open();
    // Ends request `id` with `answer`; false when it is not open (answered, replaced...).
    bool answer(int id, const QVariant &answer);
    void endAll();
    QList<int> openIds() const;

private:
    int m_nextId = 1;
    QHash<int, std::shared_ptr<UiRequest>> m_open;
};

// Everything a screen controller shows besides its own page: the confirmation dialog, the
// transient message bar and the native file pickers. The application implements it in
// QML; tests answer it from a script. Every request ends (see UiRequest), so a flow that
// waits on the user never hangs when its window, dialog or host goes away.
class UiHost {
public:
    virtual ~UiHost() = default;
    // true: confirm pressed; false: cancel pressed; nothing: dismissed, abandoned or the host gone.
    virtual QCoro::Task<std::optional<bool>> confirm(ConfirmRequest request) = 0;
    virtual void showMessage(const QString &text, int durationMs = 4000) = 0;
    virtual void hideMessage() = 0;
    // Paths chosen by the user (empty when cancelled, replaced by a newer pick, or the host
    // gone). `extensions` without dots.
    virtual QCoro::Task<QStringList> pickFiles(QString title, QStringList extensions, bool multiple) = 0;
    // A question with three answers: 0 cancel, 1 the extra button, 2 confirm; nothing when
    // dismissed, abandoned or the host gone.
    virtual QCoro::Task<std::optional<int>> choose(ConfirmRequest request) = 0;

    QCoro::Task<std::optional<bool>> notice(QString title, QString message, QString buttonText = QStringLiteral("确定")) {
        return confirm(ConfirmRequest{std::move(title), std::move(message), std::move(buttonText), QString(), false});
    }

    // Expires when the host is destroyed: a flow checks it after each wait before it uses
    // the host again.
    std::weak_ptr<const void> lifeToken() const { return m_life; }

    // The answer types of the two questions, as they travel through a UiRequest.
    static std::optional<bool> confirmAnswer(const QVariant &answer);
    static std::optional<int> choiceAnswer(const QVariant &answer);
    static QStringList pickAnswer(const QVariant &answer);

private:
    std::shared_ptr<const void> m_life = std::make_shared<int>(0);
};

} // namespace quorvel
