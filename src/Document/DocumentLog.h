/*
 * Declares the document logging category, so that several sources can share it.
 */
#pragma once

#include <QLoggingCategory>

namespace zn {
Q_DECLARE_LOGGING_CATEGORY(lcDocument)
} // namespace zn
