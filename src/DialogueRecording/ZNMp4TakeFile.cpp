#include "DialogueRecording/ZNMp4TakeFile.h"

#include <QFile>
#include <QtEndian>

namespace zn {

bool ZNMp4TakeFile::keepWholeFragments(const QString& path, bool* holdsSound)
{
    if (holdsSound)
        *holdsSound = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    qint64 at = 0;
    qint64 wholeEnd = 0; // after the header or the last fragment with its sound
    bool ftyp = false;
    bool moov = false;
    bool moof = false; // a fragment's index waits for its sound
    bool sound = false; // a fragment with its sound is kept
    while (at + 8 <= size) {
        if (!file.seek(at))
            return false;
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        qint64 boxSize = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        if (boxSize == 1) {
            if (header.size() < 16)
                break;
            boxSize = qint64(qFromBigEndian<quint64>(header.constData() + 8));
        } else if (boxSize == 0) {
            boxSize = size - at; // up to the end: a sound box whose length was never written
        }
        if (boxSize < 8 || boxSize > size - at)
            break; // cut short
        // A take begins with its file type; a file that does not is none, and is left as it is.
        if (at == 0 && type != "ftyp")
            return false;
        at += boxSize;
        if (type == "ftyp") {
            ftyp = true;
        } else if (type == "moov") {
            moov = true;
            wholeEnd = at;
        } else if (type == "moof") {
            moof = true;
        } else if (type == "mdat") {
            if (!moof)
                return false; // sound indexed only at the end, which never came
            moof = false;
            wholeEnd = at;
            sound = sound || boxSize > 8;
        } else if (!moof) {
            wholeEnd = at;
        }
    }
    if (!ftyp || !moov)
        return false;
    if (holdsSound)
        *holdsSound = sound;
    return wholeEnd == size || file.resize(wholeEnd);
}

} // namespace zn
