#include "GenericImport/Detector/GenericImportLog.h"

namespace zn {
// The per-cell diagnostics of a table's reading are debug messages, off unless asked for: a
// 10,000-row table would otherwise write tens of thousands of lines.
Q_LOGGING_CATEGORY(lcGenericImport, "zn.genericimport", QtInfoMsg)
} // namespace zn
