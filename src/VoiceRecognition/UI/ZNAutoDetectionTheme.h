#pragma once

#include <QColor>

namespace zn {

// Connection statuses of the detection review.
inline constexpr int kZNConnectionStatusProposed = 10;
inline constexpr int kZNConnectionStatusTentative = 15;
inline constexpr int kZNConnectionStatusConfirmed = 20;

// View states of the review's rows.
inline constexpr int kZNBlockViewStateNormal = 10;
inline constexpr int kZNBlockViewStateSelected = 15;

// The review's colours of connection statuses.
class ZNAutoDetectionTheme {
public:
    static QColor colorForConnectionStatus(int status);
    static QColor colorForGenericAudioBlock();
    // The platform's standard grey: the fallback colour and the progress bar's background.
    static QColor standardGrey();
};

} // namespace zn
