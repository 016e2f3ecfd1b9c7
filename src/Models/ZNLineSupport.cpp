/*
 * Turns typed timecode text into a time through the project's timecode option and reports the
 * outcome by notification: a refusal carries the project itself as its object, while an accepted
 * entry is posted from the project's document once the time has been applied.
 */
#include "Models/ZNLineSupport.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/NotificationCenter.h"

namespace zn {

std::optional<double> znReadTimeCodeField(const ZNProject* project, const QString& text)
{
    // Without a project there is no option to read with, so nothing is answered and no refusal is
    // posted.
    if (!project)
        return std::nullopt;
    const Expected<double> t = project->timeCodeOption()->timeCodeStringToTimeInterval(text);
    if (t)
        return *t;
    znPostTimeCodeRefusal(project, t.error().message);
    return std::nullopt;
}

void znPostTimeCodeRefusal(const ZNProject* project, const QString& message)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification), project,
                                             {{QStringLiteral("message"), message}});
}

void znPostTimeCodeInput(const ZNProject* project)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                             project ? project->documentObject() : nullptr,
                                             {{QStringLiteral("reason"), QStringLiteral("tcinput")}});
}

bool znEnterTimeCode(const ZNProject* project, const QString& text, const std::function<QString(double)>& refusal,
                     const std::function<void(double)>& apply)
{
    const std::optional<double> t = znReadTimeCodeField(project, text);
    if (!t)
        return false;
    // Only a null message lets the time through; an empty string that is not null still refuses
    // it.
    if (const QString message = refusal(*t); !message.isNull()) {
        znPostTimeCodeRefusal(project, message);
        return true;
    }
    // Applied before the refresh is posted, so that listeners redrawing on it find the new value.
    apply(*t);
    znPostTimeCodeInput(project);
    return true;
}

} // namespace zn
