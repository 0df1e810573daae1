/*
 * Defines the application's logging categories, one per area, each showing messages from QtInfoMsg
 * upward by default.
 */
#include "utils/log.h"

namespace quorvel {

Q_LOGGING_CATEGORY(lcApi, "quorvel.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAuth, "quorvel.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCloud, "quorvel.cloud", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "quorvel.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStorage, "quorvel.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayer, "quorvel.player", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLibrary, "quorvel.library", QtInfoMsg)

} // namespace quorvel
