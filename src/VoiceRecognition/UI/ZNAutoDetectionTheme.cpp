/*
 * Maps connection statuses to the fixed colours that the preview's items and the connection lines
 * are painted with.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionTheme.h"

namespace zn {

QColor ZNAutoDetectionTheme::colorForConnectionStatus(int status)
{
    switch (status) {
    case kZNConnectionStatusProposed:
        return QColor::fromRgbF(0.8f, 0.0f, 0.0f);
    case kZNConnectionStatusTentative:
        return QColor::fromRgbF(0.8f, 0.8f, 0.0f);
    case kZNConnectionStatusConfirmed:
        return QColor::fromRgbF(0.0f, 0.8f, 0.6f);
    // Statuses are matched exactly, so a value between two known ones, such as 12, also comes out
    // grey.
    default:
        return standardGrey();
    }
}

QColor ZNAutoDetectionTheme::colorForGenericAudioBlock()
{
    return QColor::fromRgbF(0.8f, 0.8f, 0.8f);
}

QColor ZNAutoDetectionTheme::standardGrey()
{
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f);
}

} // namespace zn
