/*
 * Turns the bytes of an EBU STL file into subtitles in two stages. ZNSTLFile::read() checks the
 * length and cuts the data into fixed 128-byte blocks without decoding their text.
 * gatherSTLLines() then decodes each block through stringFromTTIBlock() and joins the blocks that
 * belong to one subtitle, by their cumulative status and extension number. The text fields are
 * views, so the file's bytes must stay alive until the lines have been gathered; the lines
 * themselves own their text.
 */
#include "SubtitleFormats/SubtitleImport/ZNSTLFile.h"

#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"

#include <QVarLengthArray>

namespace zn {

namespace {

constexpr qsizetype kGeneralBlockSize = 1024;
constexpr qsizetype kBlockSize = 128;
constexpr int kNotSTLCode = 10020;

} // namespace

void ZNSTLTemporalLine::appendText(QString more, const QString& delimiter)
{
    if (more.isNull())
        return;
    if (text.isNull())
        text = std::move(more);
    else
        text += delimiter + more;
}

QString ZNSTLTemporalLine::tcIn() const
{
    return STLTimecodeStringFromBytes(timeCodeIn);
}

QString ZNSTLTemporalLine::tcOut() const
{
    return STLTimecodeStringFromBytes(timeCodeOut);
}

QString ZNSTLTemporalLine::description() const
{
    return QStringLiteral("Scene %1: %2 ~ %3: %4").arg(sceneNumber).arg(tcIn(), tcOut(), text);
}

std::optional<ZNSTLFile> ZNSTLFile::read(QByteArrayView data, ZNError* error)
{
    // The declared counts lie inside the general block, so its full length must be there before
    // sliced() may read them.
    if (data.size() < kGeneralBlockSize) {
        fail(error, ZNError(kNotSTLCode, QStringLiteral("Not a valid STL file")));
        return std::nullopt;
    }
    ZNSTLFile file;
    file.declaredBlocks = QString::fromLatin1(data.sliced(238, 5));
    file.declaredSubtitles = QString::fromLatin1(data.sliced(243, 5));
    file.declaredGroups = QString::fromLatin1(data.sliced(248, 3));
    qCInfo(lcSubtitleFormats).noquote() << QStringLiteral("TTI Blocks = %1, Subtitles = %2, Groups = %3")
                                               .arg(file.declaredBlocks, file.declaredSubtitles, file.declaredGroups);
    // The fields have a fixed width, so blanks around the digits are trimmed. Text that is not a
    // number gives 0, and the result is then a file with no blocks.
    const qint64 count = file.declaredBlocks.trimmed().toLongLong();
    // The division counts whole blocks only: 1500 bytes after the general block make 11, so a
    // declared 12 is refused. This keeps each sliced() below within the data. Bytes beyond the
    // declared blocks are ignored.
    if (count < 0 || count > (data.size() - kGeneralBlockSize) / kBlockSize) {
        fail(error, ZNError(kNotSTLCode, QStringLiteral("STL file length incorrect. Corrupted File?")));
        return std::nullopt;
    }
    file.blocks.reserve(std::size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        const QByteArrayView b = data.sliced(kGeneralBlockSize + kBlockSize * i, kBlockSize);
        ZNSTLBlock& block = file.blocks.emplace_back();
        block.groupNumber = std::uint8_t(b[0]);
        block.extensionBlockNumber = std::uint8_t(b[3]);
        block.cumulativeStatus = std::uint8_t(b[4]);
        for (int k = 0; k < 4; ++k) {
            // The time in takes bytes 5 to 8 and the time out bytes 9 to 12, each as plain binary
            // numbers.
            block.timeCodeIn[std::size_t(k)] = std::uint8_t(b[5 + k]);
            block.timeCodeOut[std::size_t(k)] = std::uint8_t(b[9 + k]);
        }
        block.comment = b[15] != 0;
        block.textField = b.sliced(16, 112);
    }
    return file;
}

QString STLTimecodeStringFromBytes(const std::array<std::uint8_t, 4>& bytes)
{
    char16_t text[11] = {u'0', u'0', u':', u'0', u'0', u':', u'0', u'0', u':', u'0', u'0'};
    for (std::size_t i = 0; i < 4; ++i) {
        // Two digits each, as "%02d" would write them (a byte above 99 keeps its hundreds).
        const int value = bytes[i];
        // The fixed layout has room for two digits a field, so one larger value sends the whole
        // timecode through asprintf(): 100 hours gives "100:00:00:00".
        if (value > 99)
            return QString::asprintf("%02d:%02d:%02d:%02d", bytes[0], bytes[1], bytes[2], bytes[3]);
        // Field i starts at index 3 * i, which leaves the colons in place: 47 minutes (i = 1) puts
        // 4 at index 3 and 7 at index 4.
        text[i * 3] = char16_t(u'0' + value / 10);
        text[i * 3 + 1] = char16_t(u'0' + value % 10);
    }
    return QString(reinterpret_cast<const QChar*>(text), 11);
}

QString stringFromTTIBlock(QByteArrayView field, const ZNSubtitleMetadata& metadata)
{
    auto kept = [](std::uint8_t byte) { return (byte >= 0x20 && byte <= 0x7F) || byte >= 0xA0; };
    // Mostly ASCII with 8Ah between rows: written straight, as every character table keeps ASCII.
    QVarLengthArray<char16_t, 128> ascii(field.size());
    // Each byte writes one character at most, so an array as long as the field cannot overflow.
    char16_t* out = ascii.data();
    bool plain = true;
    for (const char c : field) {
        const auto byte = std::uint8_t(c);
        if (byte == 0x8F)
            break;
        if (byte == 0x8A) {
            *out++ = u' ';
        } else if (byte >= 0x20 && byte <= 0x7F) {
            *out++ = char16_t(byte);
        } else if (byte >= 0xA0) {
            // From A0h up the meaning depends on the file's character table. What was written so
            // far is dropped and the second pass starts again from the beginning of the field.
            plain = false;
            break;
        }
    }
    if (plain)
        return QString(reinterpret_cast<const QChar*>(ascii.constData()), out - ascii.data());
    // Control bytes are taken out before decoding, so the decoder gets nothing but text bytes and
    // the blanks put in for 8Ah.
    QVarLengthArray<char, 128> bytes;
    for (const char c : field) {
        const auto byte = std::uint8_t(c);
        if (byte == 0x8F)
            break;
        if (byte == 0x8A)
            bytes.append(' ');
        else if (kept(byte))
            bytes.append(c);
    }
    return decodeLeniently(QByteArrayView(bytes.constData(), bytes.size()), metadata.textEncoding.constData());
}

std::vector<ZNSTLTemporalLine> gatherSTLLines(const ZNSTLFile& file, const ZNSubtitleMetadata& metadata)
{
    const QString blank = QStringLiteral(" ");
    std::vector<ZNSTLTemporalLine> lines;
    // A block opens one line at most, so the vector does not grow past this.
    lines.reserve(file.blocks.size());
    // Index into lines of the line still open, if any.
    std::optional<std::size_t> open;
    auto add = [&](const ZNSTLBlock& block, std::size_t index) -> ZNSTLTemporalLine& {
        ZNSTLTemporalLine& line = lines.emplace_back();
        line.sceneNumber = block.groupNumber;
        line.timeCodeIn = block.timeCodeIn;
        line.timeCodeOut = block.timeCodeOut;
        line.firstBlock = line.lastBlock = index;
        return line;
    };
    for (std::size_t i = 0; i < file.blocks.size(); ++i) {
        const ZNSTLBlock& block = file.blocks[i];
        QString text = stringFromTTIBlock(block.textField, metadata);
        // Skipped before the status is looked at: a comment between two blocks of one subtitle
        // does not close it.
        if (block.comment) {
            qCInfo(lcSubtitleFormats) << "Comment:" << text;
            continue;
        }
        switch (block.cumulativeStatus) {
        // The first block of a cumulative set starts a new line even if another is open; that one
        // keeps what it has gathered.
        case 0x01:
            add(block, i).appendText(std::move(text), blank);
            open = lines.size() - 1;
            break;
        case 0x02:
        case 0x03: {
            // A last block with nothing open is a subtitle of its own.
            if (!open) {
                add(block, i);
                open = lines.size() - 1;
            }
            ZNSTLTemporalLine& line = lines[*open];
            line.appendText(std::move(text), blank);
            line.lastBlock = i;
            if (block.cumulativeStatus == 0x03) {
                // Only the last block of a set moves the time out. Blocks 01h (1 s to 2 s), 02h (2
                // s to 3 s) and 03h (3 s to 4 s) become one line from 1 s to 4 s.
                line.timeCodeOut = block.timeCodeOut;
                open.reset();
            }
            break;
        }
        default:
            // Extension numbers 0, 1 and FFh in a row make one line with the times of the first
            // block. A lone block numbered FFh opens its line and closes it at once.
            if (!open) {
                add(block, i);
                open = lines.size() - 1;
            }
            lines[*open].appendText(std::move(text), blank);
            lines[*open].lastBlock = i;
            if (block.extensionBlockNumber == 0xFF)
                open.reset();
            break;
        }
    }
    return lines;
}

} // namespace zn
