/*
 * Stores, reads and deletes the bearer token under one fixed key in the system credential store
 * through QtKeychain jobs. Each public call builds a job for the configured service name and hands
 * it to run. run turns a job that timed out into nothing and an answered job into its error code,
 * and each call reads its success from that code.
 */
#include "services/cloud/credential_store.h"
#include "services/cloud/job_wait.h"
#include "utils/log.h"

#include <QDebug>

#include <qt6keychain/keychain.h>

namespace quorvel {

const QString KeychainCredentialStore::kTokenKey = QStringLiteral("bearer-token");

namespace {

// Runs the job to its answer or the time-out; nothing when it did not answer in time.
QCoro::Task<std::optional<QKeychain::Error>> run(QKeychain::Job *job, std::chrono::milliseconds timeout) {
    job->setAutoDelete(false);
    // Plain-text storage is switched off for every job, so an absent store gives an error instead
    // of a file.
    job->setInsecureFallback(false);
    // The code is kept in shared storage: the finished handler writes it, and this coroutine reads
    // it once the job has answered.
    auto error = std::make_shared<QKeychain::Error>(QKeychain::NoError);
    QObject::connect(job, &QKeychain::Job::finished, job, [error](QKeychain::Job *j) { *error = j->error(); });
    const bool answered = co_await startAndAwaitFinished(job, timeout);
    if (!answered) co_return std::nullopt;
    co_return *error;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_timeout(timeout) {}

QCoro::Task<bool> KeychainCredentialStore::writeToken(QString token) {
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(kTokenKey);
    job->setTextData(token);
    const auto error = co_await run(job, m_timeout);
    // An empty optional compares unequal to NoError, so a store that did not answer counts as
    // failed and is logged as "no answer".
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
    // A missing entry counts as removed, since no token is left either way.
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

} // namespace quorvel

