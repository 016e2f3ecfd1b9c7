/*
 * Defines the logging category that the document code writes to.
 */
#include "Document/DocumentLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcDocument, "zn.document")
} // namespace zn
