/*
 * Reads the stored settings and the sign-in state into fields the settings page binds to, and
 * writes the two playback settings back through storage. refresh is the one place these fields are
 * filled and changed is emitted; both setters and a successful sign-out call it. The account flows
 * await the auth service and check a screen guard after each wait before touching the UI.
 */
#include "pages/settings_page_controller.h"

#include "platform/package_info.h"
#include "services/cloud/auth_service.h"
#include "services/storage/storage_service.h"
#include "utils/log.h"

#include <QLocale>

#include <cmath>

namespace quorvel {

SettingsPageController::SettingsPageController(QObject *parent) : ScreenController(parent) {}

// The instant is converted to local time before formatting, so the date shown is the user's
// calendar day, not the stored zone's.
QString SettingsPageController::localDate(const QDateTime &t) { return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")); }

QString SettingsPageController::version() const {
    const QString v = PackageInfo::version();
    // Falls back to a fixed version string when the package reports none.
    return v.isEmpty() ? QStringLiteral("1.2.0") : v;
}

void SettingsPageController::refresh() {
    StorageService *storage = context().storage;
    // With no storage the fields keep their previous values and changed is not emitted.
    if (!storage) return;
    const auto s = storage->getSettings();
    m_signedIn = s->isLoggedIn();
    // Signed in without a stored email shows the generic signed-in title.
    m_accountTitle = m_signedIn ? s->userEmail.value_or(QStringLiteral("已登录")) : QStringLiteral("未登录");
    // Empty unless signed in with a valid creation time.
    m_registered = m_signedIn && s->accountCreatedAt.isValid() ? localDate(s->accountCreatedAt) + QStringLiteral(" 注册") : QString();
    // Truncated toward zero: a stored 2.7 seconds shows as 2.
    m_minDuration = int(std::trunc(s->minSentenceDuration));
    m_skipNonSpeech = s->skipNonSpeech;
    emit changed();
}

void SettingsPageController::setMinSentenceDuration(int seconds) {
    StorageService *storage = context().storage;
    // Clamped before the comparison, so 0 becomes 1 and, if 1 is already shown, nothing is
    // written.
    seconds = std::clamp(seconds, 1, 10);
    if (!storage || seconds == m_minDuration) return;
    try {
        storage->editSettings([seconds](AppSettings &s) { s.minSentenceDuration = seconds; });
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "[Settings] not saved:" << e.what();   // not reported to the user
    }
    // Runs whether or not the save threw, so the fields show what storage now returns and changed
    // fires.
    refresh();
}

void SettingsPageController::setSkipNonSpeech(bool on) {
    StorageService *storage = context().storage;
    if (!storage || on == m_skipNonSpeech) return;
    try {
        storage->editSettings([on](AppSettings &s) { s.skipNonSpeech = on; });
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "[Settings] not saved:" << e.what();
    }
    refresh();
}

QCoro::Task<void> SettingsPageController::showAccountFlow() {
    AuthService *auth = context().auth;
    if (!auth) co_return;
    // Taken before the await and checked after it, so neither the profile nor a failure message
    // reaches the UI of a closed screen.
    const auto guard = this->guard();
    UserProfile profile;
    QString failure;
    try {
        profile = co_await auth->getProfile();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!guard) co_return;
    if (!failure.isEmpty()) {
        ui().notice(QStringLiteral("登录失败"), QStringLiteral("获取用户信息失败: ") + failure);
        co_return;
    }
    ui().notice(QStringLiteral("账户信息"),
                QStringLiteral("邮箱：") + profile.email + QStringLiteral("\n注册时间：") + localDate(profile.createdAt) +
                    QStringLiteral(" 注册"),
                QStringLiteral("关闭"));
}

QCoro::Task<void> SettingsPageController::logoutFlow() {
    AuthService *auth = context().auth;
    if (!auth) co_return;
    const auto guard = this->guard();
    ConfirmRequest ask{QStringLiteral("退出登录"), QStringLiteral("确定要退出登录吗？退出后本地数据将保留，但需要重新登录才能同步。"),
                       QStringLiteral("退出"), QStringLiteral("取消"), true};
    const std::optional<bool> answer = co_await ui().confirm(std::move(ask));
    // A dismissed dialog (no value) and a refusal both end here, as does a closed screen.
    if (!guard || answer != true) co_return;
    try {
        auth->logout();
    } catch (const std::exception &e) {
        ui().notice(QStringLiteral("退出失败"), QStringLiteral("退出失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // Only reached when logout did not throw.
    refresh();
    ui().notice(QStringLiteral("退出登录"), QStringLiteral("已退出登录"));
}

} // namespace quorvel
