#pragma once

#include <QString>

#include <optional>

namespace zn {

// Identity of an object, stable across save and reopen. Its URI form,
// "x-zarnel-object://<store uuid>/<entity>/p<number>", is what pasteboards and saved interface
// state hold.
struct ObjectId {
    QString storeUUID;
    QString entityName;
    qint64 number = 0;

    bool isNull() const { return number <= 0; }
    QString uriRepresentation() const;
    // Answers nothing for text that is not such a URI.
    static std::optional<ObjectId> fromURI(const QString& uri);
    friend bool operator==(const ObjectId&, const ObjectId&) = default;
};

} // namespace zn
