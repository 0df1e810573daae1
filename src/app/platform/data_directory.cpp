/*
 * A non-empty QUORVEL_DATA_DIR wins over the platform's own location.
 */
#include "platform/data_directory.h"

namespace quorvel {

QString DataDirectory::path() {
    const QString overridden = qEnvironmentVariable("QUORVEL_DATA_DIR");
    return overridden.isEmpty() ? platformPath() : overridden;
}

} // namespace quorvel
