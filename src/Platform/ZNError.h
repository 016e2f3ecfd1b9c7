#pragma once

#include <QString>

namespace zn {

inline constexpr const char* kZNErrorDomain = "com.oltodigital.zarnel";
// The domain of validation, save and task errors; messages and tests name it as it is.
inline constexpr const char* kZNErrorDomain2 = "com.oltodigital.zarnel2";

// An expected failure: the domain, the numeric code and a message for the user.
struct ZNError {
    QString domain = QString::fromLatin1(kZNErrorDomain);
    int code = 0;
    QString message;

    ZNError() = default;
    ZNError(int c, QString msg) : code(c), message(std::move(msg)) { }
    ZNError(QString dom, int c, QString msg) : domain(std::move(dom)), code(c), message(std::move(msg)) { }

    bool isNull() const { return code == 0 && message.isEmpty(); }
    friend bool operator==(const ZNError&, const ZNError&) = default;
};

// Writes err into *out when out is given; lets callers that pass an error pointer stay short.
inline bool fail(ZNError* out, ZNError err)
{
    if (out)
        *out = std::move(err);
    return false;
}

} // namespace zn
