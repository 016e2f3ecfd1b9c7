/*
 * Builds an XML document through libxml2's streaming writer into a memory buffer, then turns it
 * into indented text by parsing that buffer and dumping the parsed tree. Elements, attributes and
 * text go straight to the writer in call order, so nothing can be inserted later. The finish step
 * closes the document, flushes it and hands the bytes to the static formatter, which can also be
 * called alone on any UTF-8 XML.
 */
#include "LanguageServices/TextToSpeech/LibxmlSSMLWriter.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

namespace zn {
namespace {

const xmlChar* x(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

} // namespace

void LibxmlSSMLWriter::BufferDeleter::operator()(_xmlBuffer* buffer) const
{
    xmlBufferFree(buffer);
}

void LibxmlSSMLWriter::WriterDeleter::operator()(_xmlTextWriter* writer) const
{
    xmlFreeTextWriter(writer);
}

// The initialisers run in the order the members are declared: the buffer must exist before the
// writer is made on it. Destruction goes the other way, so the writer is freed while its buffer
// still lives.
LibxmlSSMLWriter::LibxmlSSMLWriter() : m_buffer(xmlBufferCreate()), m_writer(xmlNewTextWriterMemory(m_buffer.get(), 0))
{
}

LibxmlSSMLWriter::~LibxmlSSMLWriter() = default;

void LibxmlSSMLWriter::start(const char* name)
{
    xmlTextWriterStartElement(m_writer.get(), x(name));
}

void LibxmlSSMLWriter::attribute(const char* name, const QString& value)
{
    // The temporary QByteArray from toUtf8 lives to the end of this statement, which covers the
    // call; keeping its constData pointer any longer would leave it dangling.
    xmlTextWriterWriteAttribute(m_writer.get(), x(name), x(value.toUtf8().constData()));
}

void LibxmlSSMLWriter::text(const QString& value)
{
    xmlTextWriterWriteString(m_writer.get(), x(value.toUtf8().constData()));
}

void LibxmlSSMLWriter::end()
{
    xmlTextWriterEndElement(m_writer.get());
}

std::optional<QString> LibxmlSSMLWriter::finish()
{
    // Ending the document closes the elements still open, so callers may leave out trailing end()
    // calls.
    xmlTextWriterEndDocument(m_writer.get());
    // Without the flush, output the writer still holds back would be missing from the buffer read
    // next.
    xmlTextWriterFlush(m_writer.get());
    // fromRawData does not copy: the bytes stay in m_buffer, which outlives the call.
    return formatted(QByteArray::fromRawData(reinterpret_cast<const char*>(xmlBufferContent(m_buffer.get())),
                                             xmlBufferLength(m_buffer.get())));
}

std::optional<QString> LibxmlSSMLWriter::formatted(const QByteArray& xml)
{
    xmlDoc* parsed =
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA);
    if (!parsed)
        return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(parsed);
    // The deep copy (1 takes attributes and children along) belongs to no document, so the parsed
    // one can be freed at once. An empty root gives no copy and ends in nullopt.
    xmlNode* copy = root ? xmlCopyNode(root, 1) : nullptr;
    xmlFreeDoc(parsed);
    if (!copy)
        return std::nullopt;
    std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
    // Level 0 and format 1: the root starts unindented and its children are indented. A negative
    // count means the dump failed.
    const int written = xmlNodeDump(buffer.get(), nullptr, copy, 0, 1);
    xmlFreeNode(copy);
    if (written < 0)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                             xmlBufferLength(buffer.get()))
        .trimmed();
}

} // namespace zn
