/*
 * Turns a snapshot word into a variant map and back, and formats it as text; encode and decode
 * share their key names, and an absent text stays absent both ways.
 */
#include "VideoWindow/OpenGL/ZNOverlayOptimisedWord.h"

namespace zn {

QVariantMap ZNOverlayOptimisedWord::encode() const
{
    QVariantMap archive{{QStringLiteral("_startTime"), startTime}, {QStringLiteral("_endTime"), endTime}};
    if (attributedString)
        archive.insert(QStringLiteral("_attributedString"), QVariant::fromValue(*attributedString));
    return archive;
}

ZNOverlayOptimisedWord ZNOverlayOptimisedWord::decode(const QVariantMap& archive)
{
    ZNOverlayOptimisedWord word;
    word.startTime = archive.value(QStringLiteral("_startTime")).toDouble();
    word.endTime = archive.value(QStringLiteral("_endTime")).toDouble();
    // A missing key yields an invalid variant, which does not convert, so the word is left without
    // text.
    const QVariant text = archive.value(QStringLiteral("_attributedString"));
    if (text.canConvert<ZNStyledText>())
        word.attributedString = text.value<ZNStyledText>();
    return word;
}

QString ZNOverlayOptimisedWord::description() const
{
    return QStringLiteral("(%1~%2): %3")
        .arg(startTime, 0, 'f', 3)
        .arg(endTime, 0, 'f', 3)
        .arg(attributedString ? attributedString->string() : QString());
}

} // namespace zn
