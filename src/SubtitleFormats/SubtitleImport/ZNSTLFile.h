#pragma once

#include "Platform/ZNError.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zn {

class ZNSubtitleMetadata;

// One subtitle gathered from one or more text and timing blocks of an EBU STL file.
class ZNSTLTemporalLine {
public:
    int sceneNumber = 0;
    // Hours, minutes, seconds and frames as the blocks give them.
    std::array<std::uint8_t, 4> timeCodeIn{};
    std::array<std::uint8_t, 4> timeCodeOut{};
    QString text;
    // The block whose time in it carries (from 0), for messages.
    std::size_t firstBlock = 0;
    std::size_t lastBlock = 0;

    // hh:mm:ss:ff.
    QString tcIn() const;
    QString tcOut() const;
    // A null text changes nothing; a null delimiter counts as empty.
    void appendText(QString text, const QString& delimiter);
    QString description() const;
};

// A text and timing block (128 bytes) as stored.
struct ZNSTLBlock {
    std::uint8_t groupNumber = 0;
    std::uint8_t extensionBlockNumber = 0;
    std::uint8_t cumulativeStatus = 0;
    std::array<std::uint8_t, 4> timeCodeIn{};
    std::array<std::uint8_t, 4> timeCodeOut{};
    bool comment = false;
    QByteArrayView textField;
};

// The blocks of an EBU STL file (EBU Tech 3264), views into its bytes.
struct ZNSTLFile {
    QString declaredBlocks;
    QString declaredSubtitles;
    QString declaredGroups;
    std::vector<ZNSTLBlock> blocks;

    // "Not a valid STL file" for less than a general block, "STL file length incorrect.
    // Corrupted File?" when fewer blocks follow than the general block counts (code 10020).
    static std::optional<ZNSTLFile> read(QByteArrayView data, ZNError* error);
};

// "%02d:%02d:%02d:%02d" of hours, minutes, seconds and frames.
QString STLTimecodeStringFromBytes(const std::array<std::uint8_t, 4>& bytes);
// The text of a text field: 8Fh ends it, 8Ah is a blank, teletext control codes go; the rest is
// decoded by the file's character code table.
QString stringFromTTIBlock(QByteArrayView field, const ZNSubtitleMetadata& metadata);
// The subtitles of the blocks, comments left out: extension blocks and cumulative sets joined,
// texts joined by one blank.
std::vector<ZNSTLTemporalLine> gatherSTLLines(const ZNSTLFile& file, const ZNSubtitleMetadata& metadata);

} // namespace zn
