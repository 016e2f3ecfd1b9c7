/*
 * Defines the logging category whose messages are filtered as zn.mainwindow.
 */
#include "MainWindow/MainWindowLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcMainWindow, "zn.mainwindow")
} // namespace zn
