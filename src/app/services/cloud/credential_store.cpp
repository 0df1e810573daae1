#include "services/cloud/credential_store.h"
#include "utils/log.h"

#include <QCoroSignal>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace quorvel {

const QString KeychainCredentialStore::kTokenKey = QStringLiteral("bearer-token");

namespace {

// Ends with the job's `finished` or with the time-out, whichever comes first.
class Waiter : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    void settle() {
        if (settled) return;
        settled = true;
        emit done();
    }
signals:
    void done();
};

// Starts the job and waits for its `finished` signal, at most `timeout`, without a
// nested event loop. A job that finished is deleted once its handlers have run; one that
// did not answer in time is abandoned and deleted too (its reply, should one still come,
// goes nowhere).
QCoro::Task<std::optional<QKeychain::Error>> run(QKeychain::Job *job, std::chrono::milliseconds timeout) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    auto result = std::make_shared<std::optional<QKeychain::Error>>();
    auto waiter = std::make_shared<Waiter>();
    QObject::connect(job, &QKeychain::Job::finished, waiter.get(), [result, waiter = waiter.get()](QKeychain::Job *j) {
        *result = j->error();
        j->deleteLater();
        waiter->settle();
    });
    QTimer::singleShot(timeout, waiter.get(), [w = waiter.get()] { w->settle(); });
    QPointer<QKeychain::Job> guard(job);
    job->start();
    // Some back ends answer inside start(); only a job still running is waited for.
    if (!waiter->settled) co_await qCoro(waiter.get(), &Waiter::done);
    if (!*result && guard) {
        QObject::disconnect(job, nullptr, nullptr, nullptr);
        job->deleteLater();
    }
    co_return *result;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_timeout(timeout) {}

QCoro::Task<bool> KeychainCredentialStore::writeToken(QString token) {
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(kTokenKey);
    job->setTextData(token);
    const auto error = co_await run(job, m_timeout);
    if (error != QKeychain::NoError)
        qCDebug(lcAuth).noquote() << "[CredentialStore] token not stored in the system credential store:"
                           << (error ? QString::number(*error) : QStringLiteral("no answer"));
    co_return error == QKeychain::NoError;
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::readToken() {
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(kTokenKey);
    // The text is taken inside the finished handler's lifetime: copy it as it arrives.
    auto text = std::make_shared<QString>();
    QObject::connect(job, &QKeychain::Job::finished, job, [text, job] { *text = job->textData(); });
    const auto error = co_await run(job, m_timeout);
    if (error != QKeychain::NoError) co_return std::nullopt;
    co_return *text;
}

QCoro::Task<bool> KeychainCredentialStore::removeToken() {
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(kTokenKey);
    const auto error = co_await run(job, m_timeout);
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

} // namespace quorvel

#include "credential_store.moc"
