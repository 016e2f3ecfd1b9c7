/*
 * Defines the category under which language service messages are logged and filtered.
 */
#include "LanguageServices/LanguageServicesLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcLanguageServices, "zn.languageservices")
} // namespace zn
