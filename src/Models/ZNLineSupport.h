#pragma once

// Helpers the filmed and spoken lines share: lookups by TTAL key and the timecode fields'
// reading and answers.

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>

#include <functional>
#include <optional>

namespace zn {

class ZNProject;

// The first line of T in the context whose TTAL key equals the text ignoring letter case.
template <typename T> T* znLineWithTTALKey(const QString& key, ObjectContext* context)
{
    if (!context || key.isEmpty())
        return nullptr;
    const auto found = context->fetch<T>(
        [&key](const T& l) { return l.keyTTAL() && l.keyTTAL()->compare(key, Qt::CaseInsensitive) == 0; }, {}, 1);
    return found.empty() ? nullptr : found.front();
}

// Reads a timecode field's text with the project's timecode option. Text that cannot be read
// answers nothing and posts "InvalidTimeCodeFormatInputNotification" with the reason.
std::optional<double> znReadTimeCodeField(const ZNProject* project, const QString& text);
// The refusal of an entry that was read: the same notification with the given message.
void znPostTimeCodeRefusal(const ZNProject* project, const QString& message);
// An accepted entry: kZNRefreshUserInterfaceNotification {"reason": "tcinput"} from the document.
void znPostTimeCodeInput(const ZNProject* project);
// One timecode field's entry: read, then refused when refusal answers a message for the time,
// else applied and announced. False only for text that could not be read.
bool znEnterTimeCode(const ZNProject* project, const QString& text, const std::function<QString(double)>& refusal,
                     const std::function<void(double)>& apply);

} // namespace zn
