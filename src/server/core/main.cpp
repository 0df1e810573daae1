// quorvel-server: the service the Quorvel clients sign in to, store audio with, and sync through.
#include "code_mail.h"
#include "database.h"
#include "dictionary_store.h"
#include "server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

using namespace qserver;

namespace {

// Both the serving form and build-dictionary run through one option loop, so each form accepts the
// other's flags too; those flags simply go unused.
const char *const kUsage =
    "usage: quorvel-server --data DIR [--listen HOST:PORT] [--database URL]\n"
    "                      [--tls-cert FILE --tls-key FILE] [--threads N] [--code-interval SECONDS]\n"
    "                      [--smtp-url URL --smtp-from ADDRESS [--smtp-user NAME]]\n"
    "       quorvel-server build-dictionary --data DIR [--database URL] [--cedict FILE]\n"
    "                      [--wordnet DIR] [--no-phonetics]\n"
    "The SMTP password is read from the environment variable QUORVEL_SMTP_PASSWORD or the\n"
    "file named by QUORVEL_SMTP_PASSWORD_FILE. Without SMTP, sign-in codes are printed here,\n"
    "which is only allowed while the service listens on loopback.\n";

// Prints the optional problem and then the usage text to stderr, and returns exit status 2 so main
// can write `return usage(...)`. The --help branch throws that value away with the comma operator
// and exits with 0.
int usage(const char *problem) {
    if (problem) std::fprintf(stderr, "quorvel-server: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

// The environment variable is checked before the file. The file's contents are trimmed, so a
// trailing newline is dropped. If neither is set, or the file cannot be read, the result is an
// empty password, and it is stored in the mail settings unchanged.
std::string smtpPassword() {
    if (const char *p = std::getenv("QUORVEL_SMTP_PASSWORD")) return p;
    if (const char *f = std::getenv("QUORVEL_SMTP_PASSWORD_FILE")) {
        QFile file(QString::fromLocal8Bit(f));
        if (file.open(QIODevice::ReadOnly)) return file.readAll().trimmed().toStdString();
    }
    return {};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The subcommand is only recognised as the very first argument. It is removed so that the
    // option loop sees the same list of flags in both modes.
    const bool buildDictionaryCommand = !args.isEmpty() && args.first() == QLatin1String("build-dictionary");
    if (buildDictionaryCommand) args.removeFirst();

    ServerConfig config;
    QString databaseUrl;
    MailSettings mail;
    DictionarySources sources;
    // Each flag takes the next argument as its value, and any unknown argument ends the program
    // with usage. --threads is raised to at least 2 and --code-interval to at least 0. A
    // non-numeric value reads as 0, so it gives 2 threads, or no per-interval limit on codes.
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // Takes the value by moving the loop index forward. A flag given as the last argument gets
        // an empty string instead of reading past the end of the list.
        auto value = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--data")) config.dataDir = value();
        else if (a == QLatin1String("--database")) databaseUrl = value();
        else if (a == QLatin1String("--listen")) {
            const QString listen = value();
            // The last colon is used so that an IPv6 host keeps its own colons. For example,
            // "[::1]:8443" splits into "[::1]" and 8443, and the brackets are then removed to give
            // "::1". colon <= 0 rejects input with no colon (-1) and input with an empty host such
            // as ":8080". Port 0 passes and means any free port.
            const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            config.port = listen.mid(colon + 1).toInt(&ok);
            if (colon <= 0 || !ok || config.port < 0 || config.port > 65535) return usage("--listen takes HOST:PORT");
            config.host = listen.left(colon).remove(QLatin1Char('[')).remove(QLatin1Char(']')).toStdString();
        } else if (a == QLatin1String("--tls-cert")) config.tlsCert = value().toStdString();
        else if (a == QLatin1String("--tls-key")) config.tlsKey = value().toStdString();
        else if (a == QLatin1String("--threads")) config.threads = std::max(2, value().toInt());
        else if (a == QLatin1String("--code-interval")) config.codeIntervalSeconds = std::max(0, value().toInt());
        else if (a == QLatin1String("--smtp-url")) mail.url = value().toStdString();
        else if (a == QLatin1String("--smtp-from")) mail.from = value().toStdString();
        else if (a == QLatin1String("--smtp-user")) mail.user = value().toStdString();
        else if (a == QLatin1String("--cedict")) sources.cedictFile = value().toStdString();
        else if (a == QLatin1String("--wordnet")) sources.wordnetDir = value().toStdString();
        else if (a == QLatin1String("--no-phonetics")) sources.withPhonetics = false;
        else if (a == QLatin1String("--help") || a == QLatin1String("-h")) return usage(nullptr), 0;
        else return usage(("unknown argument " + a.toStdString()).c_str());
    }
    // mkpath also succeeds when the directory already exists. The path is then made absolute, so
    // the printed path and the paths built from it do not depend on the working directory.
    if (config.dataDir.isEmpty()) return usage("--data DIR is required");
    if (!QDir().mkpath(config.dataDir)) return usage("the data directory cannot be created");
    config.dataDir = QDir(config.dataDir).absolutePath();

    // The database is opened before the subcommand branch, so both modes use the same connection
    // settings. If it fails to open, the message is printed and the exit status is 1.
    Database db(databaseUrl, config.dataDir);
    try {
        db.open();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvel-server: %s\n", e.what());
        return 1;
    }

    if (buildDictionaryCommand) {
        QElapsedTimer timer;
        timer.start();
        try {
            // storeDictionary is given a callback that runs buildDictionary over the sources,
            // writing into the sink that storeDictionary supplies. The count it returns is printed
            // together with the elapsed seconds.
            const qint64 n = storeDictionary(db, [&](const auto &sink) { buildDictionary(sources, sink); });
            std::printf("[quorvel-server] dictionary: %lld entries in %.1f s (%s)\n", static_cast<long long>(n), timer.elapsed() / 1000.0,
                        qPrintable(db.describe()));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "quorvel-server: the dictionary cannot be built: %s\n", e.what());
            return 1;
        }
        return 0;
    }

    // loopback controls two checks below: plain HTTP and printing codes to the console are both
    // allowed only on a loopback host. Giving either TLS file turns TLS on, and then both files
    // are required.
    const bool loopback = isLoopbackHost(config.host);
    const bool tls = !config.tlsCert.empty() || !config.tlsKey.empty();
    if (tls && (config.tlsCert.empty() || config.tlsKey.empty())) return usage("--tls-cert and --tls-key go together");
    // Tokens and codes must not cross a network in the clear.
    if (!tls && !loopback) return usage("plain HTTP is only served on loopback; give --tls-cert and --tls-key");
    if (!mail.url.empty()) {
        if (mail.from.empty()) return usage("--smtp-url needs --smtp-from");
        mail.password = smtpPassword();
        // The mail settings, including the password just read, are copied into the callback, so
        // sendCode stays usable after these locals go away.
        config.sendCode = [mail](const QString &email, const QString &code) { mailCode(mail, email, code); };
    } else {
        if (!loopback) return usage("without --smtp-url the sign-in codes are printed here, which is only allowed on loopback");
        // The flush makes each code appear at once, even when stdout is a pipe or a file with
        // buffered output.
        config.sendCode = [](const QString &email, const QString &code) {
            std::printf("[quorvel-server] 登录验证码 %s: %s\n", qPrintable(email), qPrintable(code));
            std::fflush(stdout);
        };
    }

    // Signals are taken by one thread, which stops the server; the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // This must happen before Server starts any thread, because new threads inherit the signal
    // mask. A thread that did not block these signals could receive one, and the default action
    // would end the process without calling stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Server server(config, db);
    // bind fails when the TLS files cannot be used or the address cannot be bound. Either case
    // exits with status 1.
    if (!server.bind()) {
        std::fprintf(stderr, "quorvel-server: %s\n", qPrintable(server.error()));
        return 1;
    }
    // The port comes from server.port(), not from the config, so with --listen HOST:0 the port
    // actually chosen is printed.
    std::printf("[quorvel-server] listening on %s://%s:%d, data in %s, database %s\n", tls ? "https" : "http", config.host.c_str(),
                server.port(), qPrintable(config.dataDir), qPrintable(db.describe()));
    if (mail.url.empty()) std::printf("[quorvel-server] sign-in codes are printed here\n");
    // An empty dictionary only produces a warning; the server still starts.
    if (dictionarySize(db) == 0)
        std::printf("[quorvel-server] the dictionary is empty: run \"quorvel-server build-dictionary\" to fill it\n");
    std::fflush(stdout);

    // The watcher captures server by reference. It is joined before main returns, so it never
    // outlives server.
    std::thread watcher([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    server.serve();
    // serve() also returns when the listening socket fails; wake the watcher then.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    std::printf("[quorvel-server] stopped\n");
    return 0;
}
