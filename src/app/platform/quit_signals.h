#pragma once

#include <QObject>

namespace quorvel {

// Turns SIGTERM, SIGINT and SIGHUP (logout, Ctrl+C) into an orderly QCoreApplication::quit,
// so that every box is flushed and closed instead of the process dying mid-write.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    static void install();

private:
    explicit QuitSignals(QObject *parent);
};

} // namespace quorvel
