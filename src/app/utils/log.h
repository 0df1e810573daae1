#pragma once

#include <QLoggingCategory>

// One logging category per area, so a user can turn one on without the rest
// (QT_LOGGING_RULES="quorvel.sync.debug=true"). Information and warnings are on by
// default; debug lines, which may carry study data (request bodies, record ids), are off.
namespace quorvel {

Q_DECLARE_LOGGING_CATEGORY(lcApi)       // quorvel.api: HTTP client
Q_DECLARE_LOGGING_CATEGORY(lcAuth)      // quorvel.auth: sign-in, session, credential store
Q_DECLARE_LOGGING_CATEGORY(lcCloud)     // quorvel.cloud: cloud storage, recognition, dictionary
Q_DECLARE_LOGGING_CATEGORY(lcSync)      // quorvel.sync
Q_DECLARE_LOGGING_CATEGORY(lcStorage)   // quorvel.storage: storage service and box life cycle
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)    // quorvel.player: playback and libmpv
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)   // quorvel.library: state holders of the library and words

} // namespace quorvel
