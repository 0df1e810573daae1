#include "platform/audio_output.h"

#include "utils/log.h"

#include <QRegularExpression>

namespace quorvel {

QByteArray audioOutputFromEnvironment() {
    const QByteArray value = qgetenv("QUORVEL_AUDIO_OUTPUT").trimmed();
    if (value.isEmpty()) return {};
    // Handed to the back end as an option value: names only, never further options.
    static const QRegularExpression names(QStringLiteral("^[A-Za-z0-9_-]+(,[A-Za-z0-9_-]+)*$"));
    if (!names.match(QString::fromLatin1(value)).hasMatch()) {
        qCWarning(lcPlayer).noquote() << "[AudioOutput] QUORVEL_AUDIO_OUTPUT ignored, not an output name:" << value;
        return {};
    }
    return value;
}

} // namespace quorvel
