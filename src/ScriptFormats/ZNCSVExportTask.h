#pragma once

#include "ScriptFormats/ZNScriptExportRows.h"
#include "ScriptFormats/ZNScriptExportTask.h"

namespace zn {

// Appends one quoted CSV value: the text with its double quotes doubled, in double quotes.
void OutputEscapedString(QString& csv, const QString& value);
// Appends the value as it is, or quoted as above when it holds a comma, quote or line break.
void OutputPlainOrEscapedString(QString& csv, const QString& value);

// The script as a comma-separated table: a row per line of the chosen characters with its
// scene, character, times, cue, on-screen note, comment and one script column per language.
class ZNCSVExportTask : public ZNScriptExportTask {
public:
    using ZNScriptExportTask::ZNScriptExportTask;

    bool taskMain() override;

    // A scene's or spoken line's text as the table shows it, or its script text with the
    // mark-up still to be taken off, which is left to the task's thread.
    struct Text {
        QString text;
        bool markupToRemove = false;
    };
    using Rows = ZNScriptExportRows<Text>;
    // Main thread: what the table shows of the project.
    static Rows readRows(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs);
    // The table as UTF-8.
    static QByteArray csvBytes(const Rows& rows, const std::function<void(double)>& progress = {});
    static QByteArray csvBytes(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                               const std::function<void(double)>& progress = {});

protected:
    bool readSnapshot(ObjectContext& main) override;

private:
    std::optional<Rows> m_rows;
};

} // namespace zn
