#pragma once

#include "pages/screen_controller.h"

#include <QCoroTask>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

// Signing in with an e-mail address and the code the service mails to it. The send
// button waits 60 seconds after a successful send; a failed send can be retried at once.
class LoginPageController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER m_email NOTIFY changed)
    Q_PROPERTY(QString code MEMBER m_code NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    Q_PROPERTY(QString sendButtonText READ sendButtonText NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
public:
    explicit LoginPageController(QObject *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isSendingCode() const { return m_sending; }
    QString errorText() const { return m_error; }
    int countdown() const { return m_countdown; }
    QString sendButtonText() const;
    bool canSend() const { return m_countdown == 0 && !m_loading && !m_sending; }

    void setEmail(const QString &email) { m_email = email; }
    void setCode(const QString &code) { m_code = code; }
    // The countdown's tick, one second in the application; tests shorten it.
    void setTickInterval(int ms) { m_timer.setInterval(ms); }

    Q_INVOKABLE void sendCode() { sendCodeFlow(); }
    QCoro::Task<void> sendCodeFlow();
    Q_INVOKABLE void login() { loginFlow(); }
    QCoro::Task<void> loginFlow();

    static bool isValidEmail(const QString &email);

signals:
    void changed();
    // Signed in: the page closes itself and its caller shows the signed-in view.
    void loggedIn();

private:
    void setError(const QString &text);
    void startCountdown();

    QString m_email, m_code, m_error;
    bool m_loading = false, m_sending = false;
    int m_countdown = 0;
    QTimer m_timer;
};

} // namespace quorvel
