#include "GenericImport/Detector/GenericImportLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcGenericImport, "zn.genericimport")
} // namespace zn
