#pragma once

#include <QLoggingCategory>

namespace zn {
Q_DECLARE_LOGGING_CATEGORY(lcDocument)
Q_DECLARE_LOGGING_CATEGORY(lcTask)
} // namespace zn
