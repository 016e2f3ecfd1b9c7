#pragma once

#include "VoiceRecognition/Matching/ZNAutoDetectionBaseConnector.h"

#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace zn {

// Runs a plan of matching passes read from a command file, one command per line:
//     1:1 | onetoone     <similarity> <min length>
//     1:n | onetomany    <similarity> <min length>
//     n:1 | manytoone    <similarity> <min length>
//     n:m | n:n | manytomany <similarity> <min length>
//     f | fill           <similarity> <min length> <max lines> <max blocks>
// A similarity is a number or "ex"/"hi" for the two thresholds. Empty lines and lines starting
// with "#" are comments; fields are split at every single white-space character. The file is
// read once per matcher; without it no pass runs.
class ZNAutoDetectionConnectorUsingCommand : public ZNAutoDetectionBaseConnector {
public:
    static constexpr const char* kCommandFileName = "ZNAutoSyncCommand.txt";

    [[nodiscard]] bool loadCommandsFromPath(const QString& path);
    [[nodiscard]] bool loadCommandsFromURL(const QUrl& url) { return loadCommandsFromPath(url.toLocalFile()); }
    // A resource of the application by file name.
    [[nodiscard]] bool loadCommandsFromMainBundle(const QString& fileName);
    quint64 doConnectWithProgressReportBlock(const ProgressReport& progress) override;

    std::vector<QStringList> commandLines() const;
    float similarityFromArgument(const QString& argument) const;
    static quint64 unsignedIntegerFromArgument(const QString& argument);
    quint64 oneToOneWithArguments(const QStringList& fields);
    quint64 oneToManyWithArguments(const QStringList& fields);
    quint64 manyToOneWithArguments(const QStringList& fields);
    quint64 manyToManyWithArguments(const QStringList& fields);
    quint64 fillTheGapsWithArguments(const QStringList& fields);

    const std::optional<QString>& commands() const { return m_commands; }
    void setCommands(std::optional<QString> commands) { m_commands = std::move(commands); }

private:
    std::optional<QString> m_commands;
};

} // namespace zn
