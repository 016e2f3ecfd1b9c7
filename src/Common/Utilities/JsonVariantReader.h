#pragma once

#include "Platform/Expected.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <functional>

namespace zn {

// Reads a JSON document into variants: objects as QVariantMap, arrays as QVariantList, strings,
// whole numbers that fit 64 bits as qlonglong, other numbers as double, booleans. Null members
// and elements are left out at every depth. Only an object or an array is a document. Built for
// whole projects: several times faster than QJsonDocument followed by toVariant, and takes
// every document that those take.
struct JsonReadError {
    enum Kind { Unreadable, NotJson, Cancelled };
    Kind kind = NotJson;
    QString message; // a sentence, such as the parser's account of what is broken
};

class JsonVariantReader {
public:
    static Expected<QVariant, JsonReadError> parse(QByteArrayView text);
    // A file above maximumBytes is Unreadable, refused before it is read. The reading of a large
    // file takes seconds: cancelled, asked as it goes (from several threads), ends it, at once
    // even while the file is still being read or parsed.
    static Expected<QVariant, JsonReadError> readFile(const QString& path, qint64 maximumBytes,
                                                      const std::function<bool()>& cancelled = {});
};

} // namespace zn
