/*
 * Looks up dictionary entries and fetches pronunciation audio from the configured service, each
 * call a coroutine that awaits sendHttp on this service's own DirectHttpManager. Both lookups turn
 * every failure into an empty optional: HTTP errors and other exceptions are logged under lcCloud
 * and swallowed, so callers see only a result or nothing. Audio is cached as one file per
 * lowercased word, and a file already present is returned without any request. The options are
 * fixed at construction, but the default data directory is asked for again on each call.
 */
#include "services/cloud/ecdict_service.h"

#include "platform/data_directory.h"
#include "services/cloud/api_client.h"
#include "services/cloud/direct_http.h"
#include "services/cloud/service_url.h"
#include "utils/log.h"
#include "platform/private_files.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSaveFile>

namespace quorvel {

namespace {

// Logs only the kind phrase and the description, which leave out request paths and bodies.
void logHttpFailure(const char *operation, const HttpError &e) {
    qCDebug(lcCloud).noquote() << QStringLiteral("EcdictService.%1: %2: %3")
                              .arg(QLatin1String(operation), HttpError::kindPhrase(e.kind()), e.description());
}

// The file must lie directly in the cache folder.
bool usableAsFileName(const QString &word) {
    // Rejects anything that could leave the folder or cut the name short: empty, "." and "..", any
    // slash or backslash, and an embedded NUL. For example "a/b" and ".." give false; "hello"
    // gives true.
    return !word.isEmpty() && word != QLatin1String(".") && word != QLatin1String("..") &&
           !word.contains(QLatin1Char('/')) && !word.contains(QLatin1Char('\\')) && !word.contains(QChar(0));
}

} // namespace

// A function-local static, built on first use with default Options.
EcdictService &EcdictService::instance() {
    static EcdictService service;
    return service;
}

EcdictService::EcdictService() : EcdictService(Options()) {}

// An empty base URL is replaced once, here, so later requests all use the address configured at
// construction; the manual redirect policy hands redirect answers back as they are.
EcdictService::EcdictService(Options options) : m_options(std::move(options)), m_manager(new DirectHttpManager) {
    if (m_options.baseUrl.isEmpty()) m_options.baseUrl = ServiceUrl::configured();
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// The manager has no parent, so it is freed here, through the event loop rather than at once.
EcdictService::~EcdictService() { m_manager->deleteLater(); }

QString EcdictService::cacheDirectory() const {
    // With no dataDirectory option and DataDirectory::path() returning D, the folder is D/word.
    return (m_options.dataDirectory.isEmpty() ? DataDirectory::path() : m_options.dataDirectory) + QStringLiteral("/word");
}

QCoro::Task<std::optional<EcdictEntry>> EcdictService::queryWord(QString word) {
    try {
        // Checked before each request; if it throws, the catch blocks below log it and the call
        // yields nullopt.
        ServiceUrl::requireSafe(m_options.baseUrl);
        QueryItems query;
        query.append({QStringLiteral("word"), word});
        HttpCall call;
        call.request.setUrl(ServiceUrl::join(m_options.baseUrl, QStringLiteral("/api/ecdict/query"), query));
        const HttpResponse response = co_await sendHttp(m_manager, std::move(call), m_options.timeouts);
        // sendHttp already throws outside 200-299, so a 2xx other than 200 ends here without a log
        // line.
        if (response.statusCode != 200) co_return std::nullopt;
        const QJsonValue body = HttpError::decodeBody(response.raw);
        // An empty body decodes to null and non-JSON to text; neither is an object, so both give
        // nothing.
        if (!body.isObject()) co_return std::nullopt;
        std::optional<EcdictEntry> entry = EcdictEntry::fromJson(body.toObject());
        if (!entry) qCDebug(lcCloud).noquote() << "EcdictService.queryWord error: the entry has no \"word\" text";
        co_return entry;
    } catch (const HttpError &e) {
        // 404: the word is not in the dictionary, which is no news worth a log line.
        if (!(e.kind() == HttpError::Kind::BadResponse && e.statusCode() == 404)) logHttpFailure("queryWord", e);
    } catch (const std::exception &e) {
        qCDebug(lcCloud).noquote() << "EcdictService.queryWord error: " + QString::fromUtf8(e.what());
    }
    // Reached only after one of the catch blocks.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> EcdictService::getTtsAudio(QString word) {
    // Lowercasing first means "Hello" and "hello" share one request and one file, hello.mp3.
    const QString lower = word.toLower();
    if (!usableAsFileName(lower)) co_return std::nullopt;
    const QString folder = cacheDirectory();
    const QString path = folder + QLatin1Char('/') + lower + QStringLiteral(".mp3");
    // Once downloaded, a word's audio is used for ever, whatever its size: an empty file
    // is what the service sent for that word.
    if (QFileInfo::exists(path)) co_return path;

    try {
        ServiceUrl::requireSafe(m_options.baseUrl);
        // The folder is made only after a cache miss, when a download is about to happen.
        if (!privatefiles::makeDirectory(folder)) {
            qCDebug(lcCloud).noquote() << "EcdictService.getTtsAudio error: cannot create " + folder;
            co_return std::nullopt;
        }
        QueryItems query;
        query.append({QStringLiteral("word"), lower});
        HttpCall call;
        call.request.setUrl(ServiceUrl::join(m_options.baseUrl, QStringLiteral("/api/ecdict/tts"), query));
        const HttpResponse response = co_await sendHttp(m_manager, std::move(call), m_options.timeouts);
        // A 2xx other than 200 neither caches nor returns a path, so the next call asks again.
        if (response.statusCode != 200) co_return std::nullopt;   // an empty body is cached like any other
        // A failed write returns nothing, so no path to an unwritten file is handed out.
        if (!privatefiles::writeFile(path, response.raw)) {
            qCDebug(lcCloud).noquote() << "EcdictService.getTtsAudio error: cannot write " + path;
            co_return std::nullopt;
        }
        co_return path;
    } catch (const HttpError &e) {
        logHttpFailure("getTtsAudio", e);
    } catch (const std::exception &e) {
        qCDebug(lcCloud).noquote() << "EcdictService.getTtsAudio error: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

} // namespace quorvel
