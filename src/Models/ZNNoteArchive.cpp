/*
 * Converts a styled text to compact JSON bytes and back. Writing stores the whole string once,
 * then a list of runs that each carry a length and attributes but no position, because a run
 * starts where the one before it ended. Reading walks the runs with a running total, cuts each
 * slice out of the string and gives up at the first entry that does not fit. Both directions share
 * the key constants, so changing one makes archives already stored unreadable or drops attributes
 * from them.
 */
#include "Models/ZNNoteArchive.h"

#include "Common/Utilities/ColorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace zn {

namespace {

const QString kText = QStringLiteral("text");
const QString kRuns = QStringLiteral("runs");
const QString kLength = QStringLiteral("length");
const QString kFamily = QStringLiteral("family");
const QString kSize = QStringLiteral("size");
const QString kBold = QStringLiteral("bold");
const QString kItalic = QStringLiteral("italic");
const QString kUnderline = QStringLiteral("underline");
const QString kUnderlineColour = QStringLiteral("underlineColour");
const QString kForeground = QStringLiteral("foreground");
const QString kBackground = QStringLiteral("background");

// An invalid colour means no colour: its key is left out, and readColour() accepts the missing key
// and leaves its output as it was.
void putColour(QJsonObject& o, const QString& key, const QColor& colour)
{
    if (colour.isValid())
        o.insert(key, hexadecimalValueOfAnNSColor(colour));
}

// A colour entry must be colour text; an absent one is no colour.
bool readColour(const QJsonObject& o, const QString& key, QColor& out)
{
    if (!o.contains(key))
        return true;
    const QJsonValue v = o.value(key);
    if (!v.isString() || !v.toString().startsWith(QLatin1Char('#')))
        return false;
    out = colorFromHexadecimalValue(v.toString());
    return out.isValid();
}

} // namespace

QByteArray ZNNoteArchive::archive(const ZNStyledText& text)
{
    QJsonArray runs;
    for (const ZNStyleRun& run : text.runs()) {
        QJsonObject r;
        r.insert(kLength, double(run.length));
        const ZNTextAttributes& a = run.attributes;
        // Family and size are written together and only for a run with a font, so their presence
        // tells unarchive() whether to build one.
        if (a.font) {
            r.insert(kFamily, a.font->family);
            r.insert(kSize, a.font->pointSize);
            r.insert(kBold, a.font->bold);
            r.insert(kItalic, a.font->italic);
        }
        // Only true is stored. A missing key reads back as false through toBool().
        if (a.underline)
            r.insert(kUnderline, true);
        putColour(r, kUnderlineColour, a.underlineColour);
        putColour(r, kForeground, a.foregroundColour);
        putColour(r, kBackground, a.backgroundColour);
        runs.append(r);
    }
    QJsonObject root;
    root.insert(kText, text.string());
    root.insert(kRuns, runs);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<ZNStyledText> ZNNoteArchive::unarchive(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    if (!root.value(kText).isString() || !root.value(kRuns).isArray())
        return std::nullopt;
    const QString string = root.value(kText).toString();
    ZNStyledText out;
    qsizetype covered = 0;
    for (const QJsonValue& value : root.value(kRuns).toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject r = value.toObject();
        // A missing or non-numeric length becomes -1, which the test for less than 1 then refuses.
        const double length = r.value(kLength).toDouble(-1);
        // Runs must be whole, non-empty and stay inside the text.
        if (length < 1 || length != std::floor(length) || length > double(string.size() - covered))
            return std::nullopt;
        ZNTextAttributes a;
        if (r.contains(kFamily) || r.contains(kSize)) {
            ZNTextFont font;
            font.family = r.value(kFamily).toString();
            font.pointSize = r.value(kSize).toDouble();
            font.bold = r.value(kBold).toBool();
            font.italic = r.value(kItalic).toBool();
            a.font = font;
        }
        a.underline = r.value(kUnderline).toBool();
        if (!readColour(r, kUnderlineColour, a.underlineColour) || !readColour(r, kForeground, a.foregroundColour) ||
            !readColour(r, kBackground, a.backgroundColour))
            return std::nullopt;
        // For "Hello" with runs of 3 and 2, the first takes "Hel" at 0, and the second takes "lo"
        // at 3.
        const qsizetype n = qsizetype(length);
        out.append(QStringView(string).mid(covered, n), a);
        covered += n;
    }
    // The runs must cover the text exactly: lengths 3 and 1 over five characters stop at 4 and are
    // refused. An empty text with no runs passes.
    if (covered != string.size())
        return std::nullopt;
    return out;
}

} // namespace zn
