#include "ReportFixture.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

#include <gtest/gtest.h>

namespace zn::test {

namespace {

ZNLanguage* addLanguage(ObjectContext& c, const QString& code, const QString& name, bool isDefault)
{
    auto* language = c.insert<ZNLanguage>();
    language->setCode(code);
    language->setName(name);
    language->setIsDefault(isDefault);
    language->setIsSecondary(!isDefault);
    language->setDelimiter(QStringLiteral(" "));
    language->setUseDelimeterBetweenWords(true);
    return language;
}

const char* kParser = R"PY(
import sys, json, html5lib
parser = html5lib.HTMLParser(namespaceHTMLElements=False)
with open(sys.argv[1], 'rb') as f:
    doc = parser.parse(f.read().decode('utf-8'))
def text(el):
    return ''.join(el.itertext())
out = {'errors': [e[1] for e in parser.errors], 'tables': [], 'spans': {}, 'imgs': []}
for table in doc.iter('table'):
    out['tables'].append([[text(c) for c in tr if c.tag in ('td', 'th')] for tr in table.iter('tr')])
for tag in ('h1', 'h2', 'h3', 'p', 'title'):
    out[tag] = [text(e) for e in doc.iter(tag)]
for span in doc.iter('span'):
    cls = span.get('class', '')
    out['spans'][cls] = out['spans'].get(cls, 0) + 1
out['imgs'] = [img.get('src') for img in doc.iter('img')]
out['bold'] = [text(e) for e in doc.iter('b')]
print(json.dumps(out))
)PY";

} // namespace

ZNLanguage* addEnglish(ObjectContext& c)
{
    return addLanguage(c, QStringLiteral("en"), QStringLiteral("English"), true);
}

ZNScene* addScene(ObjectContext& c, ZNProject* project, const QString& name, double start, const QString& uuid)
{
    auto* scene = c.insert<ZNScene>();
    scene->setProject(project);
    scene->setName(name);
    scene->setStart(start);
    scene->setUuid(uuid);
    return scene;
}

ZNCharacter* addCharacter(ObjectContext& c, ZNProject* project, const QString& name, double order)
{
    auto* character = c.insert<ZNCharacter>();
    character->setName(name);
    character->setOrder(order);
    character->setUuid(QStringLiteral("C-") + QString::number(order));
    Q_UNUSED(project)
    return character;
}

ZNFilmedLine* addLine(ZNScene* scene, ZNCharacter* character, double start, double duration,
                      const std::vector<std::pair<ZNLanguage*, QString>>& texts, bool done)
{
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, QString());
    bool first = true;
    for (const auto& [language, text] : texts) {
        ZNSpokenLine* spoken = first ? ZNSpokenLine::spokenLineWithForcedDuration(text, line, duration, language, false)
                                     : ZNSpokenLine::spokenLine(text, line, duration, language);
        spoken->setDone(done);
        first = false;
    }
    return line;
}

ReportFixture buildReportFixture(ObjectContext& c, float frameRate, bool dropFrame)
{
    ReportFixture f;
    f.project = c.insert<ZNProject>();
    f.project->setName(QStringLiteral("Report fixture"));
    f.project->setTimeCodeOptionWithFramerate(frameRate, dropFrame);
    f.en = addLanguage(c, QStringLiteral("en"), QStringLiteral("English"), true);
    f.fr = addLanguage(c, QStringLiteral("fr"), QStringLiteral("French"), false);
    f.anna = addCharacter(c, f.project, QStringLiteral("ANNA"), 0);
    f.slash = addCharacter(c, f.project, QStringLiteral("A/B\\C"), 1);
    f.tom = addCharacter(c, f.project, kTomName, 2);
    f.opening = addScene(c, f.project, QStringLiteral("Opening & <intro>"), 10.0, QStringLiteral("S-1"));
    f.empty = addScene(c, f.project, QStringLiteral("Empty"), 100.0, QStringLiteral("S-2"));
    f.lines[0] = addLine(f.opening, f.anna, 10.0, 2.0,
                         {{f.en, QStringLiteral("Hello there")}, {f.fr, QStringLiteral("Bonjour")}}, true);
    f.lines[0]->setNote(ZNNoteArchive::archive(ZNStyledText(QStringLiteral("mind the <gap> & \"run\""))));
    f.lines[1] = addLine(f.opening, f.tom, 14.0, 3.0,
                         {{f.en, QStringLiteral("Who's <there> & why")}, {f.fr, QStringLiteral("Qui")}});
    f.lines[2] = addLine(f.opening, f.slash, 18.0, 1.5, {{f.fr, QStringLiteral("Seulement")}});
    f.lines[3] =
        addLine(f.opening, f.anna, 22.0, 1.0, {{f.en, QStringLiteral("Bye")}, {f.fr, QStringLiteral("Salut")}});
    c.processPendingChanges();
    return f;
}

void ReportSheetTest::SetUp()
{
    drainEvents();
    defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
    dialogs = installScriptedDialogs();
    alerts = installScriptedAlerts();
    fixture = buildReportFixture(*document.managedObjectContext());
    document.findOrCreateProject();
}

QJsonObject parseHTML(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kParser), path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

namespace {

// The engine and the arguments it needs to run headless.
std::pair<QString, QStringList> browserEngine()
{
    if (QString shell = QStandardPaths::findExecutable(QStringLiteral("chromium-headless-shell")); !shell.isEmpty())
        return {shell, {}};
    return {QStandardPaths::findExecutable(QStringLiteral("chromium")), {QStringLiteral("--headless")}};
}

} // namespace

void expectMatchesGolden(const QByteArray& bytes, const QString& name)
{
    const QString path = QStringLiteral(ZN_REPORT_GOLDENS_DIR "/") + name;
    const bool update = qEnvironmentVariableIsSet("ZN_UPDATE_GOLDENS");
    if (update || !QFile::exists(path)) {
        QDir().mkpath(QStringLiteral(ZN_REPORT_GOLDENS_DIR));
        QFile golden(path);
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly) && golden.write(bytes) == bytes.size());
        if (!update)
            ADD_FAILURE() << "no golden report yet; wrote " << path.toStdString();
        return;
    }
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes.toStdString(), golden.readAll().toStdString()) << name.toStdString();
}

QString missingBrowserEngine()
{
    return browserEngine().first.isEmpty()
               ? QStringLiteral("neither chromium-headless-shell nor chromium is installed (scripts/setup)")
               : QString();
}

QJsonObject renderHTML(const QString& path)
{
    auto [engine, arguments] = browserEngine();
    QTemporaryDir profile;
    // Its sandbox refuses to start as root.
    if (geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");
    arguments << QStringLiteral("--disable-gpu") << QStringLiteral("--user-data-dir=") + profile.path()
              << QStringLiteral("--dump-dom") << QUrl::fromLocalFile(path).toString();
    QProcess browser;
    browser.start(engine, arguments);
    EXPECT_TRUE(browser.waitForFinished(60000));
    EXPECT_EQ(browser.exitCode(), 0) << browser.readAllStandardError().toStdString();
    const QByteArray dom = browser.readAllStandardOutput();
    QFile dumped(path + QStringLiteral(".dom.html"));
    EXPECT_TRUE(dumped.open(QIODevice::WriteOnly));
    dumped.write(dom);
    dumped.close();
    return parseHTML(dumped.fileName());
}

} // namespace zn::test
