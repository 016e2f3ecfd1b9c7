#pragma once

#include <QByteArray>
#include <QString>

#include <libxml/xmlreader.h>

#include <cstring>

namespace zn {

// A pull reader over one XML part of an office package; no network, no entity expansion, and
// nothing written to the terminal about a damaged part (the readers report it).
class ZNXmlPullReader {
public:
    explicit ZNXmlPullReader(const QByteArray& bytes)
        : m_reader(xmlReaderForMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING))
    {
    }
    ~ZNXmlPullReader()
    {
        if (m_reader)
            xmlFreeTextReader(m_reader);
    }
    bool next() { return m_reader && xmlTextReaderRead(m_reader) == 1; }
    bool failed() const { return !m_reader; }
    int type() const { return xmlTextReaderNodeType(m_reader); }
    bool isStart(const char* name) const { return type() == XML_READER_TYPE_ELEMENT && hasLocalName(name); }
    bool isEnd(const char* name) const { return type() == XML_READER_TYPE_END_ELEMENT && hasLocalName(name); }
    // Without copying the name: every node is asked this several times.
    bool hasLocalName(const char* name) const
    {
        const xmlChar* own = xmlTextReaderConstLocalName(m_reader);
        return own && std::strcmp(reinterpret_cast<const char*>(own), name) == 0;
    }
    bool isEmptyElement() const { return xmlTextReaderIsEmptyElement(m_reader) == 1; }
    QByteArray localName() const
    {
        return QByteArray(reinterpret_cast<const char*>(xmlTextReaderConstLocalName(m_reader)));
    }
    QString attribute(const char* name) const
    {
        xmlChar* value = xmlTextReaderGetAttribute(m_reader, reinterpret_cast<const xmlChar*>(name));
        if (!value)
            return {};
        QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
        xmlFree(value);
        return text;
    }
    bool hasAttribute(const char* name) const
    {
        xmlChar* value = xmlTextReaderGetAttribute(m_reader, reinterpret_cast<const xmlChar*>(name));
        if (value)
            xmlFree(value);
        return value != nullptr;
    }
    // The text inside the current element, up to its end.
    QString readText(const char* element)
    {
        if (isEmptyElement())
            return {};
        QString text;
        while (next()) {
            const int t = type();
            if (t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                t == XML_READER_TYPE_WHITESPACE || t == XML_READER_TYPE_CDATA)
                text += QString::fromUtf8(reinterpret_cast<const char*>(xmlTextReaderConstValue(m_reader)));
            else if (isEnd(element))
                break;
        }
        return text;
    }

private:
    xmlTextReaderPtr m_reader;
};

} // namespace zn
