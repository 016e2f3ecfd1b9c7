/*
 * Recognises a subtitle format from the head of a file and words the advice shown for it. Bytes
 * are decoded to text, then the first filled row is compared with the distinctive openings; the
 * looser searches for SubRip cues and SubViewer times through the whole head come last. The order
 * matters, since the first test that fits decides the kind.
 */
#include "SubtitleFormats/ZNSubtitleFileKind.h"

#include "Common/Files/ZNTextDecoding.h"
#include "SubtitleFormats/SubRip/ZNSubRipLine.h"

#include <QRegularExpression>
#include <QStringTokenizer>

#include <algorithm>

namespace zn {

namespace {

// Enough for the headers and first cues of every kind; a longer file is judged by its head.
constexpr qsizetype kHeadBytes = 64 * 1024;

// The view returned points into text, which must outlive it; a text of blank rows gives an empty
// view.
QStringView firstFilledRow(QStringView text)
{
    for (const QStringView row : QStringTokenizer(text, u'\n')) {
        const QStringView trimmed = row.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

} // namespace

ZNSubtitleFileKind subtitleFileKind(QByteArrayView bytes)
{
    // The cut can fall inside a multi-byte character, so the decoder is told when the bytes stop
    // early.
    const bool truncated = bytes.size() > kHeadBytes;
    return subtitleFileKindOfText(
        decodeUnlabelledText(bytes.first(std::min(bytes.size(), kHeadBytes)), truncated).text);
}

ZNSubtitleFileKind subtitleFileKindOfText(QStringView whole)
{
    QString text = whole.first(std::min(whole.size(), kHeadBytes)).toString();
    // CR LF becomes two breaks and so an extra blank row, which firstFilledRow skips.
    text.replace(u'\r', u'\n');
    const QStringView first = firstFilledRow(text);
    // The first rows each format opens with: WebVTT's signature, the SSA/ASS
    // section, SCC's format line, SubViewer 2.0's information block.
    if (first.startsWith(u"WEBVTT") && (first.size() == 6 || first[6].isSpace()))
        return ZNSubtitleFileKind::WebVTT;
    if (first.compare(u"[Script Info]", Qt::CaseInsensitive) == 0)
        return ZNSubtitleFileKind::SubStationAlpha;
    if (first.startsWith(u"Scenarist_SCC", Qt::CaseInsensitive))
        return ZNSubtitleFileKind::SCC;
    if (first.compare(u"[INFORMATION]", Qt::CaseInsensitive) == 0)
        return ZNSubtitleFileKind::SubViewer;
    // Two numbers in braces, the second possibly left out: {10}{35} or {10}{}.
    static const QRegularExpression microDVD(QStringLiteral("^\\{\\d+\\}\\{\\d*\\}"));
    if (microDVD.match(first.toString()).hasMatch())
        return ZNSubtitleFileKind::MicroDVD;
    static const QRegularExpression subViewerTimes(
        QStringLiteral("^\\d{2}:\\d{2}:\\d{2}\\.\\d{2},\\d{2}:\\d{2}:\\d{2}\\.\\d{2}$"),
        QRegularExpression::MultilineOption);
    // Steps over declarations and comments to the root, which may carry a prefix: tt and tt:tt
    // fit, ttx does not.
    static const QRegularExpression timedTextRoot(QStringLiteral("^\\s*(?:<[?!][^>]*>\\s*)*<(?:[\\w.-]+:)?tt[\\s/>]"));
    // Matched against the whole head, as the root may stand rows below the first; other markup is
    // Unknown at once and is not searched for cues.
    if (first.startsWith(u'<'))
        return timedTextRoot.match(text).hasMatch() ? ZNSubtitleFileKind::TimedText : ZNSubtitleFileKind::Unknown;
    for (const ZNSubRipLine& cue : subRipLinesFromString(text))
        if (cue.timecodeIn)
            return ZNSubtitleFileKind::SubRip;
    // SubViewer without its information block, known by a row such as 00:00:01.00,00:00:04.50.
    if (subViewerTimes.match(text).hasMatch())
        return ZNSubtitleFileKind::SubViewer;
    return ZNSubtitleFileKind::Unknown;
}

QString subtitleFileKindAdvice(ZNSubtitleFileKind kind)
{
    // The menu item ends in an ellipsis, which Latin-1 lacks, hence fromUtf8 for it.
    const auto readBy = [](const char* format, const char* item) {
        return QStringLiteral("The file looks like %1, which File ▸ Import ▸ %2 reads.")
            .arg(QLatin1String(format), QString::fromUtf8(item));
    };
    const auto readByNone = [](const char* format) {
        return QStringLiteral("The file looks like %1, which no import reads: convert it to SubRip or TTML first.")
            .arg(QLatin1String(format));
    };
    switch (kind) {
    case ZNSubtitleFileKind::Unknown:
        return {};
    case ZNSubtitleFileKind::SubRip:
        return readBy("SubRip subtitles", "SubRip…");
    case ZNSubtitleFileKind::TimedText:
        return readBy("TTML timed text", "TTML Subtitles…");
    case ZNSubtitleFileKind::WebVTT:
        return readByNone("WebVTT subtitles");
    case ZNSubtitleFileKind::SubStationAlpha:
        return readByNone("SubStation Alpha (SSA/ASS) subtitles");
    case ZNSubtitleFileKind::MicroDVD:
        return readByNone("MicroDVD subtitles");
    case ZNSubtitleFileKind::SubViewer:
        return readByNone("SubViewer subtitles");
    case ZNSubtitleFileKind::SCC:
        return readByNone("Scenarist closed captions (SCC)");
    }
    // Reached only by a value outside the enum; without a default case a compiler can warn when a
    // new kind is not handled.
    return {};
}

} // namespace zn
