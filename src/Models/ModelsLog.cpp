#include "Models/ModelsLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcModels, "zn.models")
} // namespace zn
