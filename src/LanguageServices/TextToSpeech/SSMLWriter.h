#pragma once

#include <QString>

#include <optional>

namespace zn {

// The calls that make an SSML document, element by element, and the formatted text they give:
// the text libxml2 writes when it parses the written document and dumps it with indentation.
class SSMLWriter {
public:
    virtual ~SSMLWriter() = default;
    virtual void start(const char* name) = 0;
    // Only right after start, as with libxml2's streaming writer.
    virtual void attribute(const char* name, const QString& value) = 0;
    virtual void text(const QString& value) = 0;
    virtual void end() = 0;
    // Closes what is open. None when there is no such text (see each writer).
    virtual std::optional<QString> finish() = 0;
};

} // namespace zn
