#pragma once

#include "LanguageServices/TextToSpeech/SSMLWriter.h"

#include <QByteArray>

#include <memory>

struct _xmlBuffer;
struct _xmlTextWriter;

namespace zn {

// libxml2's streaming writer; its text parsed again (no blanks, no CDATA) and dumped formatted.
// finish() is none when the written text does not parse, as with characters XML cannot hold.
class LibxmlSSMLWriter final : public SSMLWriter {
public:
    LibxmlSSMLWriter();
    ~LibxmlSSMLWriter() override;

    void start(const char* name) override;
    void attribute(const char* name, const QString& value) override;
    void text(const QString& value) override;
    void end() override;
    std::optional<QString> finish() override;

    // The document in `xml` (UTF-8) written again with indentation, without the XML declaration.
    static std::optional<QString> formatted(const QByteArray& xml);

private:
    struct BufferDeleter {
        void operator()(_xmlBuffer* buffer) const;
    };
    struct WriterDeleter {
        void operator()(_xmlTextWriter* writer) const;
    };
    std::unique_ptr<_xmlBuffer, BufferDeleter> m_buffer;
    std::unique_ptr<_xmlTextWriter, WriterDeleter> m_writer;
};

} // namespace zn
