#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace zn::test {

// A JSON-ready dictionary as a reader of the written JSON text sees it.
inline QJsonObject parsedJson(const QVariantMap& dictionary)
{
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

inline QJsonObject jsonObject(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace zn::test
