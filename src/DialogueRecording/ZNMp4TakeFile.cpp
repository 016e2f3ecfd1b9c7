#include "DialogueRecording/ZNMp4TakeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <vector>

namespace zn {

namespace {

struct Box {
    QByteArray type;
    qint64 size = 0;
};

// The file's top-level boxes from its start, up to the first one cut short or malformed. None when
// the file does not begin with its file type.
std::vector<Box> topLevelBoxes(QFile& file)
{
    std::vector<Box> boxes;
    const qint64 size = file.size();
    qint64 at = 0;
    while (at + 8 <= size) {
        if (!file.seek(at))
            break;
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        qint64 boxSize = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        qint64 headerSize = 8;
        if (boxSize == 1) {
            if (header.size() < 16)
                break;
            headerSize = 16;
            boxSize = qint64(qFromBigEndian<quint64>(header.constData() + 8));
        } else if (boxSize == 0) {
            boxSize = size - at; // up to the end: a sound box whose length was never written
        }
        // A box shorter than its own header is no box: kept, it would end inside its header, and a
        // file cut after it would lose it at the next look.
        if (boxSize < headerSize || boxSize > size - at)
            break; // cut short
        // A take begins with its file type; a file that does not is none.
        if (at == 0 && type != "ftyp")
            break;
        boxes.push_back({type, boxSize});
        at += boxSize;
    }
    return boxes;
}

} // namespace

bool ZNMp4TakeFile::keepWholeFragments(const QString& path, bool* holdsSound, bool* finished)
{
    const std::optional<qint64> end = wholeFragmentsEnd(path, holdsSound, finished);
    return end && (QFileInfo(path).size() == *end || QFile::resize(path, *end));
}

std::optional<qint64> ZNMp4TakeFile::wholeFragmentsEnd(const QString& path, bool* holdsSound, bool* finished)
{
    if (holdsSound)
        *holdsSound = false;
    if (finished)
        *finished = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::vector<Box> boxes = topLevelBoxes(file);
    qint64 at = 0;
    qint64 wholeEnd = 0; // after the header or the last fragment with its sound
    bool ftyp = false;
    bool moov = false;
    bool moof = false; // a fragment's index waits for its sound
    bool sound = false; // a fragment with its sound is kept
    bool index = false; // the fragments' index ends what is kept
    for (const Box& box : boxes) {
        at += box.size;
        index = false;
        if (box.type == "ftyp") {
            ftyp = true;
        } else if (box.type == "moov") {
            moov = true;
            wholeEnd = at;
        } else if (box.type == "moof") {
            moof = true;
        } else if (box.type == "mdat") {
            if (!moof)
                return std::nullopt; // sound indexed only at the end, which never came
            moof = false;
            wholeEnd = at;
            sound = sound || box.size > 8;
        } else if (!moof) {
            wholeEnd = at;
            index = box.type == "mfra";
        }
    }
    if (!ftyp || !moov)
        return std::nullopt;
    if (holdsSound)
        *holdsSound = sound;
    if (finished)
        *finished = index && wholeEnd == file.size();
    return wholeEnd;
}

bool ZNMp4TakeFile::isOnePiece(const QString& path, bool* holdsSound)
{
    if (holdsSound)
        *holdsSound = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 whole = 0;
    bool moov = false;
    bool sound = false;
    for (const Box& box : topLevelBoxes(file)) {
        if (box.type == "moof")
            return false;
        whole += box.size;
        moov = moov || box.type == "moov";
        sound = sound || (box.type == "mdat" && box.size > 8);
    }
    if (whole != file.size())
        return false; // cut short
    if (holdsSound)
        *holdsSound = sound;
    return moov;
}

} // namespace zn
