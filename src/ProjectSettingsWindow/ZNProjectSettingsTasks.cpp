/*
 * Reports both project settings tasks as unavailable: each call ignores its values and hands an
 * error to the completion before it returns.
 */
#include "ProjectSettingsWindow/ZNProjectSettingsTasks.h"

#include <QCoreApplication>

namespace zn {

void ZNNullProjectSettingsTasks::startPulling(double, Completion completion)
{
    // An empty std::function would throw when called, so a caller may pass none.
    if (completion)
        completion(ZNError(1, QCoreApplication::translate("ZNProjectSettingsTasks",
                                                          "Retiming the scenes is not available in this version.")));
}

void ZNNullProjectSettingsTasks::startInsertWordDelimiter(const QStringList&, Completion completion)
{
    if (completion)
        completion(ZNError(1, QCoreApplication::translate("ZNProjectSettingsTasks",
                                                          "Rebuilding the words is not available in this version.")));
}

} // namespace zn
