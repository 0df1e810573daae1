#pragma once

#include "pages/screen_controller.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

// The settings tab: the account (sign in, account details, devices, sign out), the two
// playback settings, saved at once, and the application's version.
class SettingsPageController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString accountTitle READ accountTitle NOTIFY changed)
    Q_PROPERTY(QString registeredText READ registeredText NOTIFY changed)
    Q_PROPERTY(int minSentenceDuration READ minSentenceDuration WRITE setMinSentenceDuration NOTIFY changed)
    Q_PROPERTY(bool skipNonSpeech READ skipNonSpeech WRITE setSkipNonSpeech NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    explicit SettingsPageController(QObject *parent = nullptr);

    bool signedIn() const { return m_signedIn; }
    QString accountTitle() const { return m_accountTitle; }
    QString registeredText() const { return m_registered; }
    int minSentenceDuration() const { return m_minDuration; }
    void setMinSentenceDuration(int seconds);
    bool skipNonSpeech() const { return m_skipNonSpeech; }
    void setSkipNonSpeech(bool on);
    QString version() const;

    // Reads the settings record again (on opening, after signing in or out).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void showAccount() { showAccountFlow(); }
    QCoro::Task<void> showAccountFlow();
    Q_INVOKABLE void logout() { logoutFlow(); }
    QCoro::Task<void> logoutFlow();

    // "2024-05-01": the local date of an instant.
    static QString localDate(const QDateTime &t);

signals:
    void changed();

private:
    bool m_signedIn = false;
    QString m_accountTitle, m_registered;
    int m_minDuration = 3;
    bool m_skipNonSpeech = true;
};

} // namespace quorvel
