#pragma once

#include "speech/recognizer.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace httplib { class Server; }

namespace qserver {

class Database;

// How the service runs; main() fills it from the command line.
struct ServerConfig {
    QString dataDir;                      // files, pronunciations and (by default) the database
    std::string host = "127.0.0.1";
    int port = 8088;                      // 0: any free port (tests)
    std::string tlsCert, tlsKey;          // both set: HTTPS
    int threads = 64;                     // connections served at once (each keeps its thread while open)
    int maxDevices = 10;
    qint64 maxUploadBytes = 10 * 1024 * 1024;
    int recognitionWorkers = 1;
    int codeIntervalSeconds = 60;          // one sign-in code per address this often
    // The sign-in code's delivery: mail when set, the console otherwise (loopback only).
    std::function<void(const QString &email, const QString &code)> sendCode;
    // The recognition engine; null means the built-in one.
    std::function<std::unique_ptr<Recognizer>()> makeRecognizer;
    // The pronunciation synthesiser; null means the built-in one (espeak-ng and lame).
    std::function<std::string(const std::string &word)> synthesize;
};

bool isLoopbackHost(const std::string &host);

// The HTTP service over one database. Requests are served on a pool of threads; speech
// recognition runs on workers of its own.
class Server {
public:
    Server(ServerConfig config, Database &db);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds the address; false (with `error()` set) when it cannot.
    bool bind();
    int port() const { return m_port; }
    QString error() const { return m_error; }
    // Serves until stop(); blocks.
    void serve();
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
    int m_port = 0;
    QString m_error;
};

} // namespace qserver
