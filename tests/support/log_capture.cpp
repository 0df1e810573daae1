#include "support/log_capture.h"

#include <QLoggingCategory>

namespace {
LogCapture *g_capture = nullptr;

void collect(QtMsgType, const QMessageLogContext &context, const QString &message) {
    if (!g_capture) return;
    g_capture->lines << (context.category ? QString::fromLatin1(context.category) + QStringLiteral(": ") : QString()) + message;
}
} // namespace

LogCapture::LogCapture() {
    g_capture = this;
    m_previous = qInstallMessageHandler(collect);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
}

LogCapture::~LogCapture() {
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

bool LogCapture::mentions(const QString &text) const {
    for (const QString &line : lines)
        if (line.contains(text)) return true;
    return false;
}
