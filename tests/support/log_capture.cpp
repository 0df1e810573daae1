/*
 * Routes every Qt log message to the live LogCapture, prefixed with its category, and switches
 * every category on at every level while the capture exists. The destructor puts the previous
 * filter and handler back.
 */
#include "support/log_capture.h"

#include <QLoggingCategory>

namespace {
LogCapture *g_capture = nullptr;

QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// Every category at every level, whatever QT_LOGGING_RULES says (ctest turns debug off).
void enableAll(QLoggingCategory *category) {
    for (QtMsgType t : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) category->setEnabled(t, true);
}

void collect(QtMsgType, const QMessageLogContext &context, const QString &message) {
    // A message that arrives while no capture is set is dropped, not passed on.
    if (!g_capture) return;
    g_capture->lines << (context.category ? QString::fromLatin1(context.category) + QStringLiteral(": ") : QString()) + message;
}
} // namespace

LogCapture::LogCapture() {
    g_capture = this;
    m_previous = qInstallMessageHandler(collect);
    // The old filter is kept at file level so the destructor can reinstall it.
    g_previousFilter = QLoggingCategory::installFilter(enableAll);
}

LogCapture::~LogCapture() {
    QLoggingCategory::installFilter(g_previousFilter);
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

bool LogCapture::mentions(const QString &text) const {
    for (const QString &line : lines)
        if (line.contains(text)) return true;
    return false;
}
