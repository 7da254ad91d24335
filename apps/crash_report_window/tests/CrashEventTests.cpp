// Event files are written by Python's msgpack, so the reader is checked against another implementation.

#include "apps/crash_report_window/CrashEvent.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Gvo;

namespace {

/// Runs `script` with `path` as `out`, a file opened for writing, and `msgpack` imported.
void writeWithPython(const QString& path, const QString& script) {
    QProcess python;
    // The path goes in as an argument and not as part of the script, so it needs no quoting.
    python.start("/usr/bin/python3", {"-c", "import msgpack, sys\nout = open(sys.argv[1], 'wb')\n" + script, path});
    // Python closes `out` when it exits, so waiting for the exit also makes sure that the file is
    // complete before a test decodes it.
    QVERIFY(python.waitForFinished(60'000));
    QCOMPARE(python.exitCode(), 0);
}

// Only assigns `event` and writes nothing, so a test can change single values before it packs. The
// tags stand with b before a, so that key order differs from file order.
const char* kFullEvent = R"(event = {
    "event_id": "0f3c", "level": "fatal",
    "user": {"email": "ana@example.com", "id": "u-7"},
    "contexts": {"app": {"app_identifier": "formwell", "app_name": "Formwell", "app_build": "1.2.3+abc"},
                 "culture": {"locale": "de-DE"}},
    "tags": {"b": "2", "a": "1"}}
)";

} // namespace

// The tests share one temporary folder and keep apart by file name. They check the decoded fields
// and also the diagnostic lines, because the decoder reports trouble as text and still returns
// whatever it has read.
class CrashEventTests : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QString path(const char* name) const { return m_folder.filePath(name); }

    // The stream buffers what the decoder writes, so it must be flushed before the text is copied
    // out.
    CrashEventData decode(const QString& file, QString* lines = nullptr) {
        QString text;
        QTextStream stream(&text);
        CrashEventData data = decodeCrashEvent(file, stream);
        stream.flush();
        if (lines) *lines = text;
        return data;
    }

private slots:
    void aFullEventGivesEveryFieldWithTagsInKeyOrder() {
        writeWithPython(path("full"), QString(kFullEvent) + "out.write(msgpack.packb(event))");
        const CrashEventData data = decode(path("full"));
        QCOMPARE(data.email, "ana@example.com");
        QCOMPARE(data.userId, "u-7");
        QCOMPARE(data.appIdentifier, "formwell");
        QCOMPARE(data.appName, "Formwell");
        QCOMPARE(data.appBuild, "1.2.3+abc");
        QCOMPARE(data.locale, "de-DE");
        QCOMPARE(data.tags.size(), 2u);
        // The file holds b first, so finding a at the front shows that the order comes from the
        // keys.
        QCOMPARE(data.tags.begin()->first, "a");
        QCOMPARE(data.tags.rbegin()->first, "b");
    }

    void aMissingKeyWritesItsLineAndTheRestIsStillRead() {
        writeWithPython(path("noemail"), "out.write(msgpack.packb({'user': {'id': 'u-9'}}))");
        QString lines;
        const CrashEventData data = decode(path("noemail"), &lines);
        // A missing key and a failed decode are reported differently: the first has a line naming
        // the key and reading goes on, the second has the general line, which must not appear
        // here.
        QVERIFY(lines.contains("email not found while decoding data."));
        QVERIFY(!lines.contains("Something went wrong"));
        QCOMPARE(data.userId, "u-9");
    }

    // The id is a good string and stands before the address in the file, yet it must come out
    // empty. The fields are therefore filled in a fixed order with the address first, whatever the
    // order in the file, and the wrong type stops everything after it.
    void aTypeErrorEmptiesThatFieldAndEveryLaterOne() {
        writeWithPython(path("numberemail"), QString(kFullEvent) +
                                                 "event['user'] = {'id': 'kept', 'email': 5}\n"
                                                 "out.write(msgpack.packb(event))");
        QString lines;
        const CrashEventData data = decode(path("numberemail"), &lines);
        QVERIFY(data.email.isEmpty());
        QVERIFY(data.userId.isEmpty());
        QVERIFY(data.appIdentifier.isEmpty() && data.appName.isEmpty() && data.appBuild.isEmpty());
        QVERIFY(data.locale.isEmpty());
        QVERIFY(data.tags.empty());
        QVERIFY(lines.trimmed().endsWith("Something went wrong while decoding data"));
    }

    void aFieldReadBeforeTheErrorKeepsItsValue() {
        // The build becomes an array. The address and the application name are read before it and
        // survive; the build itself and the locale, which is read later, stay empty.
        writeWithPython(path("latebad"), QString(kFullEvent) +
                                             "event['contexts']['app']['app_build'] = [1, 2]\n"
                                             "out.write(msgpack.packb(event))");
        const CrashEventData data = decode(path("latebad"));
        QCOMPARE(data.email, "ana@example.com");
        QCOMPARE(data.appName, "Formwell");
        QVERIFY(data.appBuild.isEmpty());
        QVERIFY(data.locale.isEmpty());
    }

    void aSearchedMapWithAKeyTwiceIsAnErrorButTagsKeepTheLaterValue() {
        // Python's dicts cannot hold a key twice, so the maps are packed by hand.
        writeWithPython(path("twousers"),
                        "p = msgpack.Packer()\n"
                        "out.write(p.pack_map_header(2))\n"
                        "for email in ('a@b.cd', 'e@f.gh'):\n"
                        "    out.write(p.pack('user') + p.pack({'email': email, 'id': 'x'}))\n");
        // The outer map announces two entries and both have the key "user". Neither is chosen: the
        // address and the id stay empty.
        const CrashEventData twoUsers = decode(path("twousers"));
        QVERIFY(twoUsers.email.isEmpty() && twoUsers.userId.isEmpty());

        writeWithPython(path("twotags"),
                        "p = msgpack.Packer()\n"
                        "out.write(p.pack_map_header(1) + p.pack('tags') + p.pack_map_header(2))\n"
                        "out.write(p.pack('k') + p.pack('first') + p.pack('k') + p.pack('second'))\n");
        // Here the repeated key is inside the tags: "k" is packed with "first" and then "second",
        // and one entry with the later value remains.
        const CrashEventData twoTags = decode(path("twotags"));
        QCOMPARE(twoTags.tags.size(), 1u);
        QCOMPARE(twoTags.tags.at("k"), "second");
    }

    // The accented letters take two bytes each in UTF-8, so reading the bytes as Latin-1 would
    // give longer, different texts. A tag's key is checked as well as its value.
    void nonAsciiTextArrivesUnchanged() {
        writeWithPython(path("accents"),
                        "out.write(msgpack.packb({'user': {'email': 'zoë@exämple.com', 'id': '1'},"
                        "'contexts': {'app': {'app_name': 'Fórmwell'}}, 'tags': {'clé': 'été'}}))");
        const CrashEventData data = decode(path("accents"));
        QCOMPARE(data.email, QString::fromUtf8("zoë@exämple.com"));
        QCOMPARE(data.appName, QString::fromUtf8("Fórmwell"));
        QCOMPARE(data.tags.at(QString::fromUtf8("clé")), QString::fromUtf8("été"));
    }

    void damagedFilesLeaveEveryFieldEmptyInBoundedTime() {
        // In MessagePack 0x91 opens an array of one element, so "nested deep" is 10000 arrays
        // inside each other around a nil. 0xdf opens a map with a 32-bit count, so "huge count"
        // claims 4294967295 entries and then holds a single key. "huge" carries a text of 100 MiB.
        const struct {
            const char* name;
            const char* script;
        } cases[] = {
            {"truncated", "data = msgpack.packb({'user': {'email': 'a@b.cd', 'id': 'x'}})\nout.write(data[:-3])"},
            {"not a map", "out.write(msgpack.packb([1, 2, 3]))"},
            {"nested deep", "out.write(b'\\x91' * 10000 + b'\\xc0')"},
            {"huge", "out.write(msgpack.packb({'user': {'email': 'a' * (100 << 20), 'id': 'x'}}))"},
            {"huge count", "out.write(b'\\xdf\\xff\\xff\\xff\\xff' + msgpack.packb('user'))"},
            {"garbage", "out.write(bytes(range(256)) * 16)"},
            {"empty", ""},
        };
        for (const auto& [name, script] : cases) {
            writeWithPython(path(name), script);
            QString lines;
            QElapsedTimer clock;
            // Started after Python has finished, so that the two seconds cover the decoding alone.
            clock.start();
            const CrashEventData data = decode(path(name), &lines);
            QVERIFY2(clock.elapsed() < 2000, name);
            QVERIFY2(data.email.isEmpty() && data.userId.isEmpty() && data.tags.empty(), name);
            // A plain array is well-formed MessagePack, so its lines are not checked. For the
            // other cases the general line must be last and no key may be reported missing, since
            // the file as a whole was refused.
            if (QString(name) != "not a map") {
                QVERIFY2(lines.trimmed().endsWith("Something went wrong while decoding data"), name);
                QVERIFY2(!lines.contains("not found"), name);
            }
        }
        // A file that does not exist ends with the same general line as a damaged one.
        QString lines;
        QVERIFY(decode(path("absent"), &lines).appBuild.isEmpty());
        QVERIFY(lines.contains("Something went wrong while decoding data"));
    }
};

// Decoding needs no widgets, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(CrashEventTests)
#include "CrashEventTests.moc"
