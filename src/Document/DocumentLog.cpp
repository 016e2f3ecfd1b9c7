#include "Document/DocumentLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcDocument, "zn.document")
Q_LOGGING_CATEGORY(lcTask, "zn.document.task")
} // namespace zn
