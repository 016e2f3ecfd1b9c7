/*
 * Defines the logging category that the main toolbar controller writes to.
 */
#include "DocumentCommands/DocumentCommandsLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcDocumentCommands, "zn.commands")
} // namespace zn
