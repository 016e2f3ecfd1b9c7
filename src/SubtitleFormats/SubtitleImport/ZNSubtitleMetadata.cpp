/*
 * Extracts language, frame rate, title and text encodings from the head of a subtitle file into
 * one metadata value. The STL path reads fixed byte positions of the general block and can fail;
 * the TTML path converts attribute strings already collected in a root structure and always
 * returns a value, with zeros or unset fields for what is absent. Within the STL path the code
 * page has to be set before the title is decoded, because decoding goes through the object's own
 * stringEncoding.
 */
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"

#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"
#include "Common/Files/ZNTextDecoding.h"

#include <algorithm>

namespace zn {

namespace {

// Text that is not a number arrives as 0 and so takes the UTF-8 default.
QByteArray codePageCharset(int number)
{
    switch (number) {
    case 437:
        return "CP437";
    case 850:
        return "CP850";
    case 860:
        return "CP860";
    case 863:
        return "CP863";
    case 865:
        return "CP865";
    default:
        return "UTF-8";
    }
}

// The character code table of the text fields; the Latin table (ISO 6937) when unknown.
QByteArray characterTableCharset(QByteArrayView code)
{
    // The two bytes are compared as text, so "1 " or " 1" does not match "01" and ends at the
    // Latin table.
    if (code == "01")
        return "ISO-8859-5";
    if (code == "02")
        return "ISO-8859-6";
    if (code == "03")
        return "ISO-8859-7";
    if (code == "04")
        return "ISO-8859-8";
    return "ISO_6937";
}

} // namespace

// Tries the cheapest reading first: plain ASCII, then the whole text at once, then piece by piece
// so that one bad byte does not cost the entire string. Empty input passes the ASCII test and
// gives an empty string.
QString decodeLeniently(QByteArrayView bytes, const char* charset)
{
    // Every code page of these files keeps ASCII as it is.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return quint8(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    if (std::optional<QString> whole = decodeText(bytes, charset))
        return *whole;
    const bool prefixDiacritics = qstrcmp(charset, "ISO_6937") == 0;
    QString text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        qsizetype length = 1;
        // In ISO 6937 a diacritic byte precedes its letter, so the two must be decoded together:
        // C2 65 is "é". A diacritic in last place has no partner and is tried alone, which also
        // keeps the slice within the data.
        if (prefixDiacritics && quint8(bytes[i]) >= 0xC1 && quint8(bytes[i]) <= 0xCF && i + 1 < bytes.size())
            length = 2;
        if (std::optional<QString> piece = decodeText(bytes.sliced(i, length), charset))
            text += *piece;
        // The loop adds the remaining 1, so a pair moves on by 2 whether or not it could be
        // decoded.
        i += length - 1;
    }
    return text;
}

ZNFramesPerSecondOption ZNSubtitleMetadata::framesPerSecondOption() const
{
    return ZNFramesPerSecondOption::fpsOptionWithFrameRate(framerate, dropFrame);
}

QString ZNSubtitleMetadata::description() const
{
    return QStringLiteral("Subtitle Metadata, Spoken Language Code=%1 fps=%2(%3), Title=%4")
        .arg(originalLanguageCode)
        .arg(double(framerate), 0, 'f', 3)
        .arg(dropFrame ? QStringLiteral("DF") : QStringLiteral("NDF"))
        .arg(title.value_or(QString()));
}

// Meant for general-block fields such as the title; textEncoding plays no part here.
QString ZNSubtitleMetadata::stringFromBytes(QByteArrayView bytes) const
{
    return decodeLeniently(bytes, stringEncoding.constData());
}

// Built once, on the first call. Keys are upper case, so callers must convert a code before
// looking it up. Two codes, 24 and 54, both give "sr", so the table cannot be reversed without
// loss.
const QHash<QString, QString>& ZNSubtitleMetadata::STLLanguageTable()
{
    static const QHash<QString, QString> table = [] {
        const char* pairs[][2] = {
            {"01", "sq"}, {"02", "br"}, {"03", "ca"}, {"04", "hr"}, {"05", "cy"}, {"06", "cs"}, {"07", "da"},
            {"08", "de"}, {"09", "en"}, {"0A", "es"}, {"0B", "eo"}, {"0C", "et"}, {"0D", "eu"}, {"0E", "fo"},
            {"0F", "fr"}, {"11", "ga"}, {"13", "gl"}, {"14", "is"}, {"15", "it"}, {"18", "lv"}, {"19", "lb"},
            {"1A", "lt"}, {"1B", "hu"}, {"1C", "mt"}, {"1D", "nl"}, {"1E", "nb"}, {"20", "pl"}, {"21", "pt"},
            {"22", "ro"}, {"23", "rm"}, {"24", "sr"}, {"25", "sk"}, {"26", "sl"}, {"27", "fi"}, {"28", "sv"},
            {"29", "tr"}, {"45", "zu"}, {"46", "vi"}, {"47", "uz"}, {"48", "ur"}, {"49", "uk"}, {"4A", "th"},
            {"4B", "te"}, {"4D", "ta"}, {"4F", "sw"}, {"51", "so"}, {"52", "si"}, {"53", "sn"}, {"54", "sr"},
            {"56", "ru"}, {"57", "qu"}, {"59", "pa"}, {"5A", "fa"}, {"5D", "ne"}, {"5F", "mr"}, {"61", "ms"},
            {"62", "mg"}, {"63", "mk"}, {"64", "lo"}, {"65", "ko"}, {"66", "km"}, {"67", "kk"}, {"68", "kn"},
            {"69", "ja"}, {"6A", "id"}, {"6B", "hi"}, {"6C", "he"}, {"6D", "ha"}, {"6F", "gu"}, {"70", "el"},
            {"71", "ka"}, {"75", "zh"}, {"76", "my"}, {"77", "bg"}, {"7A", "bm"}, {"7B", "az"}, {"7C", "as"},
            {"7D", "hy"}, {"7E", "ar"}, {"7F", "am"},
        };
        QHash<QString, QString> t;
        for (const auto& pair : pairs)
            t.insert(QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1]));
        return t;
    }();
    return table;
}

// The size test comes first because the slices below require their bytes to exist. Positions used:
// 0-2 code page, 3-10 format code, 12-13 character table, 14-15 language, 16-47 title.
std::optional<ZNSubtitleMetadata> ZNSubtitleMetadata::metadataFromSTLData(QByteArrayView data)
{
    if (data.size() < 1024) {
        qCWarning(lcSubtitleFormats, "Too short data lenght %lld", qint64(data.size()));
        return std::nullopt;
    }
    ZNSubtitleMetadata metadata;
    metadata.stringEncoding = codePageCharset(QString::fromLatin1(data.sliced(0, 3)).toInt());
    const QString format = QString::fromLatin1(data.sliced(3, 8));
    if (!format.startsWith(QLatin1String("STL"))) {
        qCWarning(lcSubtitleFormats) << "Invalid Disk Format Code" << format;
        return std::nullopt;
    }
    // "STL25.01" gives "25" and so 25.0; characters that are not a number give 0, the value for a
    // rate not given.
    metadata.framerate = format.mid(3, 2).toFloat();
    metadata.textEncoding = characterTableCharset(data.sliced(12, 2));
    // An unknown language keeps the rest: the sheet then offers the project's language.
    const QString languageCode = QString::fromLatin1(data.sliced(14, 2)).toUpper();
    // value() returns an empty string for a code outside the table.
    metadata.originalLanguageCode = STLLanguageTable().value(languageCode);
    if (metadata.originalLanguageCode.isEmpty())
        qCInfo(lcSubtitleFormats) << "Language Code invalid" << languageCode;
    // The field has a fixed width, so padding blanks are trimmed; a blank field leaves title unset
    // rather than empty.
    const QString title = metadata.stringFromBytes(data.sliced(16, 32)).trimmed();
    if (!title.isEmpty())
        metadata.title = title;
    return metadata;
}

ZNSubtitleMetadata ZNSubtitleMetadata::metadataFromSMPTETTRoot(const ZNTTMLRoot& root)
{
    ZNSubtitleMetadata metadata;
    metadata.originalLanguageCode = root.language;
    // A missing or unreadable number converts to 0, which stands for "not given" in both the frame
    // rate and the tick rate.
    double rate = root.frameRate.toDouble();
    metadata.tickRate = root.tickRate.toLongLong();
    const QStringList multiplier = root.frameRateMultiplier.split(u' ', Qt::SkipEmptyParts);
    // "30" with "1000 1001" gives 30 × 1000 / 1001, about 29.97. Anything but two positive numbers
    // leaves the plain rate, which also rules out a division by zero.
    if (multiplier.size() == 2) {
        const double numerator = multiplier[0].toDouble();
        const double denominator = multiplier[1].toDouble();
        if (numerator > 0 && denominator > 0)
            rate = rate * numerator / denominator;
    }
    metadata.framerate = float(rate);
    // Only a null string counts as not given. Any value other than "nonDrop" turns drop frame on,
    // and dropFrameGiven then keeps the import sheet from substituting the project's own setting.
    if (!root.dropMode.isNull()) {
        metadata.dropFrame = root.dropMode != QLatin1String("nonDrop");
        metadata.dropFrameGiven = true;
    }
    metadata.smpteTimeBase = root.timeBase == QLatin1String("smpte");
    qCInfo(lcSubtitleFormats) << "Timecode sample =" << root.timeSample;
    switch (ZNTimeStringDetector::detectFormatFromString(root.timeSample)) {
    case ZNTimeFormatType::Ticks: {
        ZNTimeStringConverter ticks(ZNTimeFormatType::Ticks);
        // Ticks mean nothing without their rate, so tickRate has to be read before this switch.
        ticks.setTickRate(metadata.tickRate);
        metadata.timeStringConverter = ticks;
        break;
    }
    case ZNTimeFormatType::SRT:
        metadata.timeStringConverter = ZNTimeStringConverter(ZNTimeFormatType::SRT);
        break;
    default:
        break;
    }
    return metadata;
}

} // namespace zn
