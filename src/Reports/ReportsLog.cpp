#include "Reports/ReportsLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcReports, "zn.reports")
} // namespace zn
