#include "Common/Utilities/JsonVariantReader.h"
#include "Common/Utilities/NullRemoval.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zn {
namespace {

// What the Qt reader followed by null removal makes of the same text: the reference.
QVariant qtReading(const QByteArray& text)
{
    const QJsonDocument json = QJsonDocument::fromJson(text);
    if (json.isObject())
        return nullRemovedDictionary(json.object().toVariantMap());
    return nullRemovedArray(json.array().toVariantList());
}

TEST(JsonVariantReader, ReadsAsQtDoesWithoutNulls)
{
    const char* const documents[] = {
        R"({"a": 1, "b": -2.5, "c": "text", "d": true, "e": false, "f": null})",
        R"({"nested": {"x": null, "list": [1, null, {"y": null, "z": "é€😀"}]}})",
        R"([null, 0, 1e3, 9007199254740993, -9223372036854775808, "a\"b\\c\u00e9\n"])",
        R"({"dup": 1, "dup": 2})",
        R"({})",
        R"([])",
        R"({"": ""})",
        R"([-9223372036854775809, 18446744073709551616, {"n": null}])", // beyond 64 bits
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        const auto read = JsonVariantReader::parse(QByteArrayView(text));
        ASSERT_TRUE(read.has_value()) << qPrintable(read.error().message);
        EXPECT_EQ(read.value(), qtReading(text));
    }
}

TEST(JsonVariantReader, KeepsNumberKinds)
{
    const auto read = JsonVariantReader::parse(R"({"i": 42, "d": 0.5, "big": 18446744073709551615})");
    ASSERT_TRUE(read.has_value());
    const QVariantMap map = read.value().toMap();
    EXPECT_EQ(map.value(QStringLiteral("i")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value(QStringLiteral("d")).typeId(), QMetaType::Double);
    EXPECT_EQ(map.value(QStringLiteral("big")).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(map.value(QStringLiteral("big")).toDouble(), 18446744073709551615.0);
}

TEST(JsonVariantReader, RefusesWhatIsNoDocument)
{
    const char* const broken[] = {
        "",
        "null",
        "42",
        "\"text\"",
        "{ \"project\": ",
        "{\"a\": 1,}",
        "[1 2]",
        "{\"a\": tru}",
        "{\"a\": \"\xff\xfe\"}", // not UTF-8
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        const auto read = JsonVariantReader::parse(QByteArrayView(text));
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, JsonReadError::NotJson);
        EXPECT_FALSE(read.error().message.isEmpty());
    }
    // Where the text breaks, for the user to find it.
    EXPECT_TRUE(
        JsonVariantReader::parse("{\"a\": 1,\n \"b\": ]}").error().message.endsWith(QStringLiteral("at byte 16")));
    // Nesting far deeper than any project is an error, not a stack overflow.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_FALSE(JsonVariantReader::parse(deep).has_value());
}

// Long lists near the top are converted in parts on several threads: order and content as one.
TEST(JsonVariantReader, LongListsKeepTheirOrder)
{
    QByteArray text = "{\"scenes\": [";
    for (int i = 0; i < 5000; ++i) {
        if (i)
            text += ',';
        text += i % 7 == 0 ? QByteArray("null")
                           : "{\"n\": " + QByteArray::number(i) + ", \"words\": [{\"text\": \"w" +
                                 QByteArray::number(i) + "\", \"gone\": null}]}";
    }
    text += "]}";
    const auto read = JsonVariantReader::parse(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read.value(), qtReading(text));

    // More long lists than get threads of their own: the rest are read in line, the same way.
    QByteArray many = "{";
    for (int l = 0; l < 40; ++l) {
        many += (l ? ",\"l" : "\"l") + QByteArray::number(l) + "\": [";
        for (int i = 0; i < 100; ++i)
            many += (i ? "," : "") + QByteArray::number(l * 1000 + i);
        many += "]";
    }
    many += "}";
    const auto manyRead = JsonVariantReader::parse(many);
    ASSERT_TRUE(manyRead.has_value());
    EXPECT_EQ(manyRead.value(), qtReading(many));
}

TEST(JsonVariantReader, ReadsFilesAndRefusesUnreadableOnes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"project": {"name": "P"}, "languages": []})");
    file.close();

    const auto read = JsonVariantReader::readFile(path, 1 << 20);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read.value().toMap().value(QStringLiteral("project")).toMap().value(QStringLiteral("name")),
              QStringLiteral("P"));

    const auto tooLarge = JsonVariantReader::readFile(path, 10);
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_EQ(tooLarge.error().kind, JsonReadError::Unreadable);

    const auto missing = JsonVariantReader::readFile(dir.filePath(QStringLiteral("none.json")), 1 << 20);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, JsonReadError::Unreadable);

    const auto folder = JsonVariantReader::readFile(dir.path(), 1 << 20);
    EXPECT_FALSE(folder.has_value());
}

// A project's file takes seconds to read: a cancel asked for meanwhile ends the reading, with no
// half of the document for a value.
TEST(JsonVariantReader, ACancelEndsTheReadingOfALongFileWithoutAValue)
{
    QByteArray text = "{\"scenes\": [";
    for (int i = 0; i < 5000; ++i)
        text += (i ? ",{\"n\": " : "{\"n\": ") + QByteArray::number(i) + ", \"lines\": [1, 2, 3]}";
    text += "]}";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    const std::pair<const char*, int> cases[] = {{"never", -1}, {"at once", 0}, {"part way", 200}};
    for (const auto& [when, noesFirst] : cases) {
        SCOPED_TRACE(when);
        std::atomic<int> asked{0};
        const auto read = JsonVariantReader::readFile(
            path, 1 << 24, [&, noes = noesFirst] { return noes >= 0 && asked.fetch_add(1) >= noes; });
        if (noesFirst < 0) {
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read.value(), qtReading(text));
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().kind, JsonReadError::Cancelled);
        }
    }
}

// A file that does not come (a stalled mount; here a pipe no one writes to yet) holds the reading
// in the file's opening and reading: a cancel ends it without waiting for the file.
TEST(JsonVariantReader, ACancelEndsTheReadingOfAFileThatDoesNotCome)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("stalled.json")));
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    std::atomic<bool> readingEnded{false};
    std::atomic<bool> fileCame{false};
    // The file comes only if the reading still waits for it long after it was cancelled; a reader
    // left waiting in its opening of the pipe is let go by the writer's end opening and closing.
    std::thread writer([&] {
        // The let-go reading may have closed its end by then: a write into a pipe nobody reads
        // must fail here, not end the test process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        for (int waited = 0; waited < 12000 && !readingEnded; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fileCame = !readingEnded;
        const int fd = ::open(path.constData(), O_WRONLY);
        if (fd >= 0) {
            const char text[] = "{\"a\": 1}";
            [[maybe_unused]] const ssize_t written = ::write(fd, text, sizeof text - 1);
            ::close(fd);
        }
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    });
    const auto read = JsonVariantReader::readFile(QFile::decodeName(path), 1 << 20, [] { return true; });
    readingEnded = true;
    writer.join();
    EXPECT_FALSE(fileCame) << "the reading waited for the file after the cancel";
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, JsonReadError::Cancelled);
}

} // namespace
} // namespace zn
