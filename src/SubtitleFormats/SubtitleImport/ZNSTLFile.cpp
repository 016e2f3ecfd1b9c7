#include "SubtitleFormats/SubtitleImport/ZNSTLFile.h"

#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"

namespace zn {

namespace {

constexpr qsizetype kGeneralBlockSize = 1024;
constexpr qsizetype kBlockSize = 128;
constexpr int kNotSTLCode = 10020;

} // namespace

void ZNSTLTemporalLine::appendText(const QString& more, const QString& delimiter)
{
    if (more.isNull())
        return;
    text = text.isNull() ? more : text + delimiter + more;
}

QString ZNSTLTemporalLine::description() const
{
    return QStringLiteral("Scene %1: %2 ~ %3: %4").arg(sceneNumber).arg(tcIn, tcOut, text);
}

std::optional<ZNSTLFile> ZNSTLFile::read(QByteArrayView data, ZNError* error)
{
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
    const qint64 count = file.declaredBlocks.trimmed().toLongLong();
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
    return QString::asprintf("%02d:%02d:%02d:%02d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

QString stringFromTTIBlock(QByteArrayView field, const ZNSubtitleMetadata& metadata)
{
    QByteArray kept;
    kept.reserve(field.size());
    for (const char c : field) {
        const auto byte = std::uint8_t(c);
        if (byte == 0x8F)
            break;
        if (byte == 0x8A)
            kept += ' ';
        else if ((byte >= 0x20 && byte <= 0x7F) || byte >= 0xA0)
            kept += c;
    }
    return decodeLeniently(kept, metadata.textEncoding.constData());
}

std::vector<ZNSTLTemporalLine> gatherSTLLines(const ZNSTLFile& file, const ZNSubtitleMetadata& metadata)
{
    const QString blank = QStringLiteral(" ");
    std::vector<ZNSTLTemporalLine> lines;
    // Index into lines of the line still open, if any.
    std::optional<std::size_t> open;
    auto add = [&](const ZNSTLBlock& block, std::size_t index) -> ZNSTLTemporalLine& {
        ZNSTLTemporalLine& line = lines.emplace_back();
        line.sceneNumber = block.groupNumber;
        line.tcIn = STLTimecodeStringFromBytes(block.timeCodeIn);
        line.tcOut = STLTimecodeStringFromBytes(block.timeCodeOut);
        line.firstBlock = line.lastBlock = index;
        return line;
    };
    for (std::size_t i = 0; i < file.blocks.size(); ++i) {
        const ZNSTLBlock& block = file.blocks[i];
        const QString text = stringFromTTIBlock(block.textField, metadata);
        if (block.comment) {
            qCInfo(lcSubtitleFormats) << "Comment:" << text;
            continue;
        }
        switch (block.cumulativeStatus) {
        case 0x01:
            add(block, i).appendText(text, blank);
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
            line.appendText(text, blank);
            line.lastBlock = i;
            if (block.cumulativeStatus == 0x03) {
                line.tcOut = STLTimecodeStringFromBytes(block.timeCodeOut);
                open.reset();
            }
            break;
        }
        default:
            if (!open) {
                add(block, i);
                open = lines.size() - 1;
            }
            lines[*open].appendText(text, blank);
            lines[*open].lastBlock = i;
            if (block.extensionBlockNumber == 0xFF)
                open.reset();
            break;
        }
    }
    return lines;
}

} // namespace zn
