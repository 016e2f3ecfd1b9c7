#pragma once

// A small project for the report tests: two scenes (the second without lines), three characters
// whose names need escaping or file-name care, done and open lines, a line without its
// default-language spoken line, and a note. Read back with html5lib to see what a reader sees.

#include "Document/Document.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

namespace zn {
class ObjectContext;
class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNProject;
class ZNScene;
class ZNSpokenLine;
} // namespace zn

namespace zn::test {

inline const QString kTomName = QStringLiteral("Tom & \"Jerry\" <it's>");

struct ReportFixture {
    ZNProject* project = nullptr;
    ZNLanguage* en = nullptr;
    ZNLanguage* fr = nullptr;
    ZNCharacter* anna = nullptr; // order 0: lines 1 (done, with a note) and 4
    ZNCharacter* slash = nullptr; // "A/B\C", order 1: line 3, only in French
    ZNCharacter* tom = nullptr; // order 2: line 2
    ZNScene* opening = nullptr; // from 10 s
    ZNScene* empty = nullptr; // at 100 s, no lines
    ZNFilmedLine* lines[4] = {};
};

ReportFixture buildReportFixture(ObjectContext& context, float frameRate = 25.0f, bool dropFrame = false);

// "en", "English", the default language.
ZNLanguage* addEnglish(ObjectContext& context);
ZNScene* addScene(ObjectContext& context, ZNProject* project, const QString& name, double start, const QString& uuid);
ZNCharacter* addCharacter(ObjectContext& context, ZNProject* project, const QString& name, double order);
// A line of the character in the scene with one spoken line per given text (null: none in that
// language), each from the line's start for duration seconds.
ZNFilmedLine* addLine(ZNScene* scene, ZNCharacter* character, double start, double duration,
                      const std::vector<std::pair<ZNLanguage*, QString>>& texts, bool done = false);

// A report sheet's surroundings: a document holding the fixture, scripted panels and alerts.
class ReportSheetTest : public ::testing::Test {
protected:
    void SetUp() override;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Copies into folder the archives KeyedArchiveTool.py writes as other programs would (damaged
    // ones among them) whose names end in suffix, but for those named in leftOut; answers their
    // names.
    QStringList copyToolArchives(const QString& folder, const QString& suffix, const QStringList& leftOut = {});

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    ReportFixture fixture;
    ScriptedFileDialogService* dialogs = nullptr;
    ScriptedAlertService* alerts = nullptr;
};

// The report read by html5lib: "errors" (parse errors), "tables" (rows of cell texts), "h1",
// "h2", "h3", "p", "title", "spans" (class → count), "imgs" (src values).
QJsonObject parseHTML(const QString& path);
std::vector<QJsonObject> parseHTML(const QStringList& paths);
// Compares with the stored file in tests/Reports/goldens; a missing one (or ZN_UPDATE_GOLDENS
// set) is written instead.
void expectMatchesGolden(const QByteArray& bytes, const QString& name);

// Why reports cannot be shown in a browser engine here; empty when they can.
QString missingBrowserEngine();
// Each report as a browser engine builds it: the DOM chromium-headless-shell dumps, read back as
// parseHTML reads a file; one engine run for them all.
std::vector<QJsonObject> renderHTML(const QStringList& paths);

} // namespace zn::test
