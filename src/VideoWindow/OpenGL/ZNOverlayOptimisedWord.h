#pragma once

#include "Common/MarkDown/ZNStyledText.h"

#include <QMetaType>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace zn {

class NNTextItemForBin;
class ZNOverlayOptimisedLine;

// A word of a band snapshot. Never changed once its snapshot is handed out.
struct ZNOverlayOptimisedWord {
    double startTime = 0.0;
    double endTime = 0.0;
    std::optional<ZNStyledText> attributedString;
    const ZNOverlayOptimisedLine* line = nullptr; // the line snapshot that holds the word
    std::shared_ptr<const NNTextItemForBin> textItemForDrawing;

    // Keys "_startTime", "_endTime" and, when present, "_attributedString"; line and text item
    // are not archived.
    QVariantMap encode() const;
    static ZNOverlayOptimisedWord decode(const QVariantMap& archive);
    QString description() const;
};

} // namespace zn

Q_DECLARE_METATYPE(zn::ZNStyledText)
