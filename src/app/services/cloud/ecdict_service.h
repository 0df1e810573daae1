#pragma once

#include "services/cloud/dictionary_lookup.h"
#include "services/cloud/http_transport.h"

#include <QUrl>

class QNetworkAccessManager;

namespace quorvel {

// The dictionary and its pronunciations. Requests are anonymous (no token, no time-zone
// header) and go through a client of their own, not the account's ApiClient.
// Pronunciations are cached in "word/" of the data directory, one "<word>.mp3" per word.
class EcdictService : public DictionaryLookup {
public:
    struct Options {
        QUrl baseUrl;               // empty: the configured service address
        QString dataDirectory;      // empty: DataDirectory::path() at each call
        HttpTimeouts timeouts;
    };

    static EcdictService &instance();
    EcdictService();
    explicit EcdictService(Options options);
    ~EcdictService() override;

    QCoro::Task<std::optional<EcdictEntry>> queryWord(QString word) override;
    QCoro::Task<std::optional<QString>> getTtsAudio(QString word) override;

private:
    QString cacheDirectory() const;

    Options m_options;
    QNetworkAccessManager *m_manager;
};

} // namespace quorvel
