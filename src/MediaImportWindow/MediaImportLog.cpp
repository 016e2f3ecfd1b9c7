/*
 * Defines the one logging category for media import messages.
 */
#include "MediaImportWindow/MediaImportLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcMediaImport, "zarnel.mediaimport")
}
