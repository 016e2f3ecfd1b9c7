#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace zn::test {

// A JSON-ready dictionary as a reader of the written JSON text sees it (dates, numbers and
// booleans must survive the text, not only the conversion).
inline QJsonObject parsedJson(const QVariantMap& dictionary)
{
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

} // namespace zn::test
