/*
 * Drives the sign-in form. sendCodeFlow checks the trimmed address and asks the auth service for a
 * code; on success m_timer counts 60 ticks, during which canSend is false. loginFlow sends the
 * address, code and device name, and emits loggedIn on success. Each flow sets a busy flag before
 * awaiting and clears it afterwards only if the controller still exists. Every state change is
 * announced through the single changed signal.
 */
#include "pages/login_page_controller.h"

#include "main/friendly_error.h"
#include "platform/device_name.h"
#include "services/cloud/auth_service.h"

#include <QRegularExpression>

namespace quorvel {

LoginPageController::LoginPageController(QObject *parent) : ScreenController(parent) {
    m_timer.setInterval(1000);
    // Each tick lowers the countdown by one; on reaching zero, or if it is already zero, the timer
    // stops.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_countdown > 0) {
            --m_countdown;
            emit changed();
        }
        if (m_countdown == 0) m_timer.stop();
    });
}

bool LoginPageController::isValidEmail(const QString &email) {
    // Letters, digits, "_", "-" and "." before the "@"; labels of the same without "."
    // after it; a last label of two to four characters.
    static const QRegularExpression pattern(QStringLiteral("^[\\w\\-.]+@([\\w-]+\\.)+[\\w-]{2,4}$"));
    return pattern.match(email).hasMatch();
}

// Shows the remaining seconds, such as "42s", while the countdown runs.
QString LoginPageController::sendButtonText() const {
    return m_countdown > 0 ? QString::number(m_countdown) + QLatin1Char('s') : QStringLiteral("发送验证码");
}

void LoginPageController::setError(const QString &text) {
    m_error = text;
    emit changed();
}

void LoginPageController::startCountdown() {
    m_countdown = 60;
    // Stopping first restarts the interval, so the first tick comes one full interval after this
    // call.
    m_timer.stop();
    m_timer.start();
    emit changed();
}

QCoro::Task<void> LoginPageController::sendCodeFlow() {
    if (!canSend()) co_return;
    const QString email = m_email.trimmed();
    // Returning the void setError call sets the message and ends the flow without a request.
    if (email.isEmpty()) co_return setError(QStringLiteral("请输入邮箱地址"));
    if (!isValidEmail(email)) co_return setError(QStringLiteral("请输入有效的邮箱地址"));
    AuthService *auth = context().auth;
    if (!auth) co_return;
    m_sending = true;
    // Clears any previous error before the request.
    setError(QString());
    const auto guard = this->guard();
    QString failure;
    bool sent = false;
    try {
        co_await auth->sendCode(email);
        sent = true;
    } catch (const std::exception &e) {
        failure = friendlyError(e);
    }
    // If the controller was destroyed during the request, none of its state is touched, the busy
    // flag included.
    if (!guard) co_return;
    m_sending = false;
    if (sent) {
        startCountdown();
        ConfirmRequest notice{QStringLiteral("验证码已发送"),
                              QStringLiteral("验证码已发送到 ") + email + QStringLiteral("，请查收邮件并输入验证码。"),
                              QStringLiteral("知道了")};
        // The notice is not awaited; the flow finishes while the dialog is shown.
        ui().confirm(std::move(notice));
    } else {
        m_error = failure;
    }
    emit changed();
}

QCoro::Task<void> LoginPageController::loginFlow() {
    // A second login while one is running is ignored.
    if (m_loading) co_return;
    const QString email = m_email.trimmed();
    const QString code = m_code.trimmed();
    if (email.isEmpty()) co_return setError(QStringLiteral("请输入邮箱地址"));
    if (code.isEmpty()) co_return setError(QStringLiteral("请输入验证码"));
    AuthService *auth = context().auth;
    if (!auth) co_return;
    m_loading = true;
    setError(QString());
    const auto guard = this->guard();
    QString failure;
    bool ok = false;
    try {
        co_await auth->login(email, code, DeviceName::get());
        ok = true;
    } catch (const std::exception &e) {
        failure = friendlyError(e);
    }
    if (!guard) co_return;
    m_loading = false;
    // After a success failure is empty, so this also clears the error.
    m_error = failure;
    emit changed();
    if (ok) {
        // Stops any running countdown once signed in.
        m_timer.stop();
        emit loggedIn();
    }
}

} // namespace quorvel
