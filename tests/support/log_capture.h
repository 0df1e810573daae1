#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects every log line (debug included) written while it exists.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines;
    bool mentions(const QString &text) const;

private:
    QtMessageHandler m_previous;
};
