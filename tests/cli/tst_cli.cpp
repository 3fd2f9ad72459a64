/*
 * Runs the command-line tool as a separate process for each call. Each call is checked on exit
 * code, standard output, standard error and the tool's JSON object, against simulated devices or
 * against files in one temporary folder shared by every test. initTestCase fills that folder with
 * two format files under confxml and the sample configuration as v3.xml, and keeps the sample
 * image for byte comparisons. The exit codes checked are: 0 success, 1 differences or invalid
 * formats, 2 usage, 3 file or value errors, 4 no or several devices, 5 port, 6 protocol, 7
 * incompatible or other variant, 8 verify mismatch, and 130 after SIGINT.
 */
#include "crc16.h"
#include "devsim.h"
#include "filesizelimit.h"
#include "testfiles.h"
#include "tinyfs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

// korvana-cli run as a program: every command against the simulated device
// on a pseudo-terminal, or on the sample formats and files.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void usageErrors_data();
    void usageErrors();
    void identify_data();
    void identify();
    void deviceFailures_data();
    void deviceFailures();
    void downloadWritesFiles();
    void uploadVerifies();
    void uploadSetsValues();
    void setValueChecks_data();
    void setValueChecks();
    void valuesTheFormatCannotHold_data();
    void valuesTheFormatCannotHold();
    void multiByteFormat();
    void variants_data();
    void variants();
    void corruptedByteFailsVerify();
    void verifyShowsBytes();
    void interruptUpload();
    void interruptDownloadWritesNothing();
    void autoRefusesSeveralDevices();
    void listShowsPorts();
    void password();
    void firmwareWaitsForRestart();
    void diff();
    void convert();
    void damagedFileWithBackup_data();
    void damagedFileWithBackup();
    void validate_data();
    void validate();
    void formats();
    void logLines();

    void outputFolders_data();
    void outputFolders();
    void failedWrites_data();
    void failedWrites();
    void binaryOnFullDisk();
    void missingInputs_data();
    void missingInputs();
    void firmwareFileErrors_data();
    void firmwareFileErrors();
    void logFailures_data();
    void logFailures();
    void commandHelp_data();
    void commandHelp();

private:
    // exit stays -1 when the process timed out or crashed, so any check against a real code fails.
    // json() gives an empty object when standard output is not a single JSON document, so every
    // field lookup then reads as missing.
    struct Run
    {
        int exit = -1;
        QByteArray out;
        QByteArray err;
        QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    };
    // childSetup runs in the child process before the program starts.
    Run run(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
            const std::function<void()> &childSetup = {});
    // Names a file inside the shared folder, which is also every run's working folder. So a
    // relative argument such as v3.xml and path("v3.xml") refer to the same file.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void start(QProcess &process, const QStringList &args);

    // One folder serves the whole class, so files written by one test stay for later ones; for
    // example, diff() leaves diff-v4.xml behind. Tests that check a file's absence therefore
    // remove it first.
    QTemporaryDir m_dir;
    QByteArray m_v3Image; // the sample configuration's image
};

namespace {

const QString examples = QStringLiteral(KORVANA_SOURCE_DIR "/examples");

// Starts from a default DevSimConfig, which identify() shows reporting the v3 software id, and
// holds the given image. Most upload tests pass a 16-byte zero image, so whatever the simulator
// holds afterwards came from the upload.
DevSimConfig v3Device(const QByteArray &image)
{
    DevSimConfig config;
    config.image = image;
    return config;
}

// Collects each object's "name" field in array order. An object without one adds an empty string,
// which keeps indexes aligned with the array.
QStringList names(const QJsonArray &objects)
{
    QStringList list;
    for (const QJsonValue &v : objects)
        list.append(v.toObject().value(QStringLiteral("name")).toString());
    return list;
}

// Hidden and system entries are included, so a leftover temporary file shows in the list even if
// its name starts with a dot. QDir sorts by name by default, so two listings compare as equal
// lists.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Empty when the object has no error object, which is the case when the command succeeded.
QString errorCode(const QJsonObject &result)
{
    return result.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
}

QString errorMessage(const QJsonObject &result)
{
    return result.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
}

} // namespace

// Both format ids are copied because the conversion and variant tests need the v4 format as well
// as v3. The image must be non-empty, because later tests compare device contents against it and
// search inside it.
void TestCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("confxml")));
    for (const QString &id : {QStringLiteral("KRC-200_v3"), QStringLiteral("KRC-200_v4")})
        QVERIFY(QFile::copy(examples + QStringLiteral("/confxml/%1.xml").arg(id), path(QStringLiteral("confxml/%1.xml").arg(id))));
    QVERIFY(QFile::copy(examples + QStringLiteral("/sample-config.xml"), path(QStringLiteral("v3.xml"))));
    m_v3Image = readFile(examples + QStringLiteral("/sample-config.bin"));
    QVERIFY(!m_v3Image.isEmpty());
}

void TestCli::start(QProcess &process, const QStringList &args)
{
    // The working folder is set here so every relative name resolves in the shared folder. The
    // test's own arguments follow the --server pair.
    process.setWorkingDirectory(m_dir.path());
    // No format is ever fetched from a real server.
    process.start(QStringLiteral(KORVANA_CLI), QStringList{QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:1")} + args);
}

// Waits up to 60 seconds; on timeout the child is killed and an empty Run with exit -1 is
// returned. A crash also gives -1, because exitCode() is only meaningful after a normal exit.
TestCli::Run TestCli::run(const QStringList &args, const QProcessEnvironment &env,
                          const std::function<void()> &childSetup)
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    start(process, args);
    Run r;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    r.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

// message is a substring expected on standard error. An empty message marks the last row, which
// the test body runs on its own with a malformed server address.
void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << "No command given.";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "Unknown command 'frobnicate'.";
    // The error names the unknown option without its leading dashes.
    QTest::newRow("unknown option") << QStringList{"--frob", "list"} << "Unknown option 'frob'.";
    QTest::newRow("option of another command") << QStringList{"identify", "--to", "x"} << "--to does not go with identify.";
    QTest::newRow("backup without a file") << QStringList{"identify", "--use-backup"} << "--use-backup does not go with identify.";
    QTest::newRow("progress mode") << QStringList{"--progress", "fancy", "list"} << "--progress takes";
    QTest::newRow("set without value") << QStringList{"upload", "v3.xml", "--set", "device.name"} << "--set takes NAME=VALUE";
    QTest::newRow("upload other file") << QStringList{"upload", "v3.txt"} << "upload takes a .xml or a .bin file.";
    QTest::newRow("convert with an image") << QStringList{"upload", "x.bin", "--convert"} << "--convert needs";
    QTest::newRow("download to other file") << QStringList{"download", "-o", "x.txt"} << "-o takes a .xml or a .bin file.";
    QTest::newRow("convert without target") << QStringList{"convert", "v3.xml", "-o", "x.xml"} << "convert takes IN --to ID -o OUT.";
    QTest::newRow("password both ways") << QStringList{"password", "set", "--generate", "--password-file", "p"} << "either --generate or --password-file";
    QTest::newRow("password neither way") << QStringList{"password", "set"} << "either --generate or --password-file";
    QTest::newRow("password word") << QStringList{"password", "show"} << "password takes 'get' or 'set'.";
    QTest::newRow("diff with one file") << QStringList{"diff", "v3.xml"} << "diff takes two configuration files.";
    QTest::newRow("validate nothing") << QStringList{"validate"} << "validate takes one or more files.";
    QTest::newRow("bad server") << QStringList{"formats", "list"} << "";
}

// Usage errors exit 2 before any device is asked; with --json the error
// comes as the one JSON object.
void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // This row starts the process directly rather than through start(), so "no url" is the only
    // server given. It must be refused as a usage error with exit 2.
    if (message.isEmpty()) {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral(KORVANA_CLI), {QStringLiteral("--server"), QStringLiteral("no url"), QStringLiteral("formats"), QStringLiteral("list")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        return;
    }
    // Every row passes -p /nonexistent. Opening that port would fail with exit 5, so exit 2 shows
    // the usage error was reported before any port was opened.
    const Run r = run(QStringList{QStringLiteral("-p"), QStringLiteral("/nonexistent")} + args);
    QCOMPARE(r.exit, 2);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    // In human form nothing goes to standard output; the message is on standard error only.
    QVERIFY(r.out.isEmpty());

    const Run j = run(QStringList{QStringLiteral("--json"), QStringLiteral("-p"), QStringLiteral("/nonexistent")} + args);
    QCOMPARE(j.exit, 2);
    const QJsonObject o = j.json();
    QCOMPARE(o.value(QStringLiteral("schema")).toString(), QStringLiteral("korvana-cli/1"));
    // toBool(true) reads a missing key as true, so this check passes only when ok is present and
    // false.
    QCOMPARE(o.value(QStringLiteral("ok")).toBool(true), false);
    QCOMPARE(o.value(QStringLiteral("exit")).toInt(), 2);
    QCOMPARE(o.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(), QStringLiteral("usage"));
    // device must be null: a usage error leaves the tool with no device to describe.
    QVERIFY(o.value(QStringLiteral("device")).isNull());
}

// The UUID line comes between the version and the serial number, and only when the device has a
// UUID.
void TestCli::identify_data()
{
    QTest::addColumn<QByteArray>("uuid");
    QTest::addColumn<QString>("text");
    QTest::newRow("four lines") << QByteArray()
        << "Hardware ID: KRC-200-HW2\nSoftware ID: KRC-200_v3\nSoftware Version: 3.0.7\nSerial No: 20417\n";
    QTest::newRow("with uuid") << QByteArray("0f3c-77")
        << "Hardware ID: KRC-200-HW2\nSoftware ID: KRC-200_v3\nSoftware Version: 3.0.7\nUUID: 0f3c-77\nSerial No: 20417\n";
}

void TestCli::identify()
{
    QFETCH(QByteArray, uuid);
    QFETCH(QString, text);
    DevSimConfig config;
    config.uuid = uuid;
    DevSim sim(config);
    QVERIFY(sim.start());

    const Run r = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("identify")});
    QCOMPARE(r.exit, 0);
    // Standard output holds the result alone; the libraries' lines go elsewhere.
    QCOMPARE(QString::fromUtf8(r.out), text);

    const Run j = run({QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath(), QStringLiteral("identify")});
    QCOMPARE(j.exit, 0);
    const QJsonObject o = j.json();
    QCOMPARE(o.value(QStringLiteral("command")).toString(), QStringLiteral("identify"));
    QVERIFY(o.value(QStringLiteral("ok")).toBool());
    QVERIFY(o.value(QStringLiteral("error")).isNull());
    const QJsonObject d = o.value(QStringLiteral("device")).toObject();
    QCOMPARE(d.value(QStringLiteral("port")).toString(), sim.portPath());
    QCOMPARE(d.value(QStringLiteral("link")).toString(), QStringLiteral("serial"));
    QCOMPARE(d.value(QStringLiteral("hardwareId")).toString(), QStringLiteral("KRC-200-HW2"));
    QCOMPARE(d.value(QStringLiteral("softwareId")).toString(), QStringLiteral("KRC-200_v3"));
    QCOMPARE(d.value(QStringLiteral("softwareVersion")).toString(), QStringLiteral("3.0.7"));
    QCOMPARE(d.value(QStringLiteral("serialNo")).toString(), QStringLiteral("20417"));
    QCOMPARE(d.value(QStringLiteral("uuid")).toString(), QString::fromLatin1(uuid));
    // A missing key reads as undefined, not null. So the device must carry an explicit JSON null
    // uuid when it has none, and a string equal to the device's UUID otherwise.
    QCOMPARE(d.value(QStringLiteral("uuid")).isNull(), uuid.isEmpty());
}

// "AuTo" checks that the auto keyword is matched in any case. Other tests use "auto" and "AUTO".
void TestCli::deviceFailures_data()
{
    QTest::addColumn<QString>("port"); // empty: the silent device
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("code");
    QTest::newRow("silent identify") << "" << QStringList{"identify"} << 6 << "protocol";
    QTest::newRow("silent download") << "" << QStringList{"download"} << 6 << "protocol";
    QTest::newRow("silent upload") << "" << QStringList{"upload", "v3.xml"} << 6 << "protocol";
    QTest::newRow("silent password") << "" << QStringList{"password", "get"} << 6 << "protocol";
    QTest::newRow("no such port") << "/dev/korvana-none" << QStringList{"identify"} << 5 << "port";
    QTest::newRow("auto finds none") << "AuTo" << QStringList{"identify"} << 4 << "no-device";
}

void TestCli::deviceFailures()
{
    QFETCH(QString, port);
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, code);
    DevSimConfig config;
    // A silent device takes the connection but never answers, so every command run against it ends
    // in a protocol error with exit 6.
    config.silent = true;
    DevSim sim(config);
    QVERIFY(sim.start());
    // "auto" looks at an empty port list.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The ports-list variable names a file that none of these tests writes, so auto detection gets
    // an empty list and exits 4 with no-device.
    env.insert(QStringLiteral("KORVANA_CLI_SERIAL_PORTS"), path(QStringLiteral("no-ports")));
    const Run r = run(QStringList{QStringLiteral("--json"), QStringLiteral("-p"), port.isEmpty() ? sim.portPath() : port} + args, env);
    QCOMPARE(r.exit, exit);
    QCOMPARE(r.json().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(), code);
    // No row may have written anything: 'W' must not appear in the simulator's command log.
    QCOMPARE(sim.commands().contains('W'), false);
}

void TestCli::downloadWritesFiles()
{
    DevSim sim(v3Device(m_v3Image));
    QVERIFY(sim.start());
    const QString port = sim.portPath();

    // The image exactly as the device holds it, and a configuration file
    // equal to the sample it was made from.
    Run r = run({QStringLiteral("-p"), port, QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("out.bin")});
    QCOMPARE(r.exit, 0);
    QCOMPARE(readFile(path(QStringLiteral("out.bin"))), m_v3Image);
    r = run({QStringLiteral("-p"), port, QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("out.xml")});
    QCOMPARE(r.exit, 0);
    QCOMPARE(run({QStringLiteral("diff"), QStringLiteral("out.xml"), QStringLiteral("v3.xml")}).exit, 0);

    // Without -o: the values, one per line; in JSON with their raw values.
    r = run({QStringLiteral("-p"), port, QStringLiteral("download")});
    QCOMPARE(r.exit, 0);
    // Human lines read "name = text" with the unit after a space. device.address has an empty
    // unit, hence the space before the newline. alarm.delay comes first because the lines are
    // sorted by name.
    QVERIFY(r.out.contains("\ndevice.address = 12 \n"));
    QVERIFY(r.out.startsWith("alarm.delay = 30000 ms\n"));
    r = run({QStringLiteral("--json"), QStringLiteral("-p"), port, QStringLiteral("download")});
    const QJsonArray values = r.json().value(QStringLiteral("result")).toObject().value(QStringLiteral("values")).toArray();
    QStringList sorted = names(values);
    QVERIFY(!sorted.isEmpty());
    QVERIFY(std::is_sorted(sorted.begin(), sorted.end()));
    // The JSON values are sorted by name, and calibration[0] carries both its number and its text
    // with the unit.
    QVERIFY(!sorted.contains(QStringLiteral("device"))); // structure records have no value
    for (const QJsonValue &v : values) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("name")).toString() == QLatin1String("calibration[0]")) {
            QCOMPARE(o.value(QStringLiteral("value")).toDouble(), -0.25);
            QCOMPARE(o.value(QStringLiteral("text")).toString(), QStringLiteral("-0.25 °C"));
        }
    }

    // Progress against the image's size: it reaches 100 once, at the end.
    r = run({QStringLiteral("-p"), port, QStringLiteral("--progress"), QStringLiteral("json"), QStringLiteral("download"),
             QStringLiteral("-o"), QStringLiteral("out2.xml")});
    QCOMPARE(r.exit, 0);
    QList<int> percents;
    for (const QByteArray &line : r.err.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("phase")).toString() == QLatin1String("download"))
            percents.append(o.value(QStringLiteral("percent")).toInt());
    }
    QVERIFY(percents.size() >= 3);
    QCOMPARE(percents.first(), 0);
    QCOMPARE(percents.last(), 100);
    // For an image of, say, 200 bytes counted against 16384, the last step before 100 would read 1
    // (200 / 16384 is about 1.2 %). Counted against the image's own size it is well above 1.
    QVERIFY(percents.at(percents.size() - 2) > 1); // not counted against 16384 bytes
}

void TestCli::uploadVerifies()
{
    // The simulator starts with a 16-byte zero image. left() compares only as many received bytes
    // as the sample image has.
    DevSim sim(v3Device(QByteArray(16, '\0')));
    QVERIFY(sim.start());
    const Run r = run({QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml")});
    QCOMPARE(r.exit, 0);
    QCOMPARE(sim.receivedImage().left(m_v3Image.size()), m_v3Image);
    // Written, then read back (each operation identifies first).
    QCOMPARE(sim.commands(), QByteArray("IWIR"));
    QCOMPARE(r.json().value(QStringLiteral("result")).toObject().value(QStringLiteral("verify")).toObject()
                 .value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));

    const Run n = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml"), QStringLiteral("--no-verify")});
    QCOMPARE(n.exit, 0);
    QCOMPARE(sim.commands(), QByteArray("IWIRIW"));

    // An image carries no format id: read in the device's format, which
    // an identification names first.
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), m_v3Image));
    QCOMPARE(run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("in.bin")}).exit, 0);
    QCOMPARE(sim.commands(), QByteArray("IWIRIWIIWIR"));
    QByteArray damaged = m_v3Image;
    // Flipping the low bit of byte 10 keeps the length but breaks the match with the CRC in the
    // image's last two bytes, so the upload exits 3.
    damaged[10] = char(damaged.at(10) ^ 1);
    QVERIFY(writeFile(path(QStringLiteral("bad.bin")), damaged));
    QCOMPARE(run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("bad.bin")}).exit, 3);
    QVERIFY(writeFile(path(QStringLiteral("short.bin")), m_v3Image.left(100)));
    QCOMPARE(run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("short.bin")}).exit, 3);
    // Each refused image adds only one I: the device was identified to learn its format, and
    // nothing was written.
    QCOMPARE(sim.commands(), QByteArray("IWIRIWIIWIRII"));
}

void TestCli::uploadSetsValues()
{
    DevSim sim(v3Device(QByteArray(16, '\0')));
    QVERIFY(sim.start());
    QVERIFY(writeFile(path(QStringLiteral("logo.raw")), QByteArray("\x01\x02\x03", 3)));
    // The sets are an integer, an enum by its text, an enum by its number, a time without a
    // leading zero, an IP address, a value with '=' inside (split at the first '='), and '@'
    // followed by a file name for raw bytes.
    const Run r = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml"),
                       QStringLiteral("--set"), QStringLiteral("device.address=200"),
                       QStringLiteral("--set"), QStringLiteral("net.dhcp=DHCP"),
                       QStringLiteral("--set"), QStringLiteral("relay[1].mode=3"),
                       QStringLiteral("--set"), QStringLiteral("schedule[0].on=7:15"),
                       QStringLiteral("--set"), QStringLiteral("net.ip=10.0.0.7"),
                       QStringLiteral("--set"), QStringLiteral("device.name=a=b"),
                       QStringLiteral("--set"), QStringLiteral("logo=@logo.raw")});
    QCOMPARE(r.exit, 0);
    QCOMPARE(run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("set.xml")}).exit, 0);
    const Run d = run({QStringLiteral("--json"), QStringLiteral("diff"), QStringLiteral("v3.xml"), QStringLiteral("set.xml")});
    QCOMPARE(d.exit, 1);
    // diff exits 1 and lists exactly those seven names, sorted. The time 7:15 is shown back as
    // 07:15.
    QCOMPARE(names(d.json().value(QStringLiteral("result")).toObject().value(QStringLiteral("changed")).toArray()),
             (QStringList{"device.address", "device.name", "logo", "net.dhcp", "net.ip", "relay[1].mode", "schedule[0].on"}));
    const Run t = run({QStringLiteral("diff"), QStringLiteral("v3.xml"), QStringLiteral("set.xml")});
    QVERIFY(t.out.contains("~ device.name: Boiler room controller -> a=b\n"));
    QVERIFY(t.out.contains("~ schedule[0].on: 06:30 -> 07:15\n"));

    // A bad value names its variable and writes nothing.
    const QByteArray before = sim.commands();
    // Four bad values: an address the range refuses, an IP address with three parts, an unknown
    // name, and a name for a structure that has no value of its own. Each run exits 2.
    for (const QString &set : {QStringLiteral("device.address=248"), QStringLiteral("net.ip=1.2.3"),
                               QStringLiteral("nothing=1"), QStringLiteral("relay=1")}) {
        const Run b = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml"),
                           QStringLiteral("--set"), set});
        QCOMPARE(b.exit, 2);
        // section('=', 0, 0) takes the name part, so the expected prefix reads like "--set
        // device.address:".
        QVERIFY2(b.err.contains("--set " + set.section(QLatin1Char('='), 0, 0).toUtf8() + ':'), b.err.constData());
    }
    // The simulator's log is unchanged, so a refused value stops the run before even the
    // identification.
    QCOMPARE(sim.commands(), before);
}

void TestCli::setValueChecks_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("message"); // on standard error; or the value's text the device got
    // The bounds 0.1 and 10 are accepted and shown with two decimals, while 0.09 falls below the
    // minimum.
    QTest::newRow("float at its min") << "relay[0].hysteresis=0.1" << 0 << QString::fromUtf8("0.10 \xc2\xb0" "C");
    QTest::newRow("float at its max") << "relay[0].hysteresis=10" << 0 << QString::fromUtf8("10.00 \xc2\xb0" "C");
    QTest::newRow("float below its min") << "relay[0].hysteresis=0.09" << 2
                                         << "--set relay[0].hysteresis: Out of range (0.1 to 10).";
    QTest::newRow("address with a fifth part") << "net.ip=1.2.3.4.5" << 2 << "--set net.ip: Incorrect format for IP address.";
    QTest::newRow("time with seconds") << "schedule[0].on=12:30:45" << 2
                                       << "--set schedule[0].on: Incorrect format for time.";
    QTest::newRow("integer with letters after") << "device.address=12abc" << 2 << "--set device.address: Not a number.";
    // U+2603 has no form in the format's encoding. The message quotes the character and gives its
    // code point.
    QTest::newRow("characters the encoding lacks")
        << QString::fromUtf8("device.name=Snow \u2603") << 2
        << QString::fromUtf8("--set device.name: The format's encoding (CP1251) cannot hold '\u2603' (U+2603).");
}

// A value is taken whole and as the format's bounds and encoding allow, or
// refused before anything is written.
void TestCli::setValueChecks()
{
    QFETCH(QString, set);
    QFETCH(int, exit);
    QFETCH(QString, message);
    DevSim sim(v3Device(QByteArray(16, '\0')));
    QVERIFY(sim.start());
    const Run r = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml"),
                       QStringLiteral("--set"), set});
    // A refused value must stop before any write. An accepted one is read back with download
    // --json and its text compared. shown stays empty if the name is absent, which fails the
    // comparison.
    QCOMPARE(r.exit, exit);
    if (exit != 0) {
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QVERIFY(!sim.commands().contains('W'));
        return;
    }
    const Run d = run({QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath(), QStringLiteral("download")});
    QCOMPARE(d.exit, 0);
    const QString name = set.section(QLatin1Char('='), 0, 0);
    QString shown;
    for (const QJsonValue &v : d.json().value(QStringLiteral("result")).toObject().value(QStringLiteral("values")).toArray()) {
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            shown = v.toObject().value(QStringLiteral("text")).toString();
    }
    QCOMPARE(shown, message);
}

// An empty deviceId marks a command that needs only files: no device is started and no -p is
// passed.
void TestCli::valuesTheFormatCannotHold_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("deviceId"); // the simulated device's format
    QTest::newRow("upload") << QStringList{"upload", "snow.xml"} << QByteArray("KRC-200_v3");
    QTest::newRow("upload converted") << QStringList{"upload", "snow.xml", "--convert"} << QByteArray("KRC-200_v4");
    QTest::newRow("diff") << QStringList{"diff", "v3.xml", "snow.xml"} << QByteArray();
    QTest::newRow("diff with the device") << QStringList{"diff", "--device", "snow.xml"} << QByteArray("KRC-200_v3");
    QTest::newRow("convert") << QStringList{"convert", "snow.xml", "--to", "KRC-200_v4", "-o", "out.bin"} << QByteArray();
}

// A configuration file whose values its format's encoding cannot hold is
// refused, naming them; nothing is written anywhere.
void TestCli::valuesTheFormatCannotHold()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, deviceId);
    QByteArray text = readFile(path(QStringLiteral("v3.xml")));
    QVERIFY(text.contains("\"Boiler room controller\""));
    // Replaces the device name's value in a copy of v3.xml with one holding U+2603, a character
    // the format's encoding cannot hold.
    text.replace("\"Boiler room controller\"", "\"Boiler \u2603\"");
    QVERIFY(writeFile(path(QStringLiteral("snow.xml")), text));
    // out.bin may be left over from an earlier test in the shared folder. Removing it first makes
    // the absence check below mean that this run wrote nothing.
    QFile::remove(path(QStringLiteral("out.bin")));

    DevSimConfig config = v3Device(m_v3Image);
    config.softwareId = deviceId;
    DevSim sim(config);
    QStringList common{QStringLiteral("--json")};
    // The simulator starts only for rows that name a device. For the others its command log stays
    // empty, and the 'W' check passes trivially.
    if (!deviceId.isEmpty()) {
        QVERIFY(sim.start());
        common << QStringLiteral("-p") << sim.portPath();
    }
    const Run r = run(common + args);
    // All five commands exit 3 with invalid-value, and list exactly one unencodable variable
    // together with the characters that could not be held.
    QCOMPARE(r.exit, 3);
    const QJsonObject error = r.json().value(QStringLiteral("error")).toObject();
    QCOMPARE(error.value(QStringLiteral("code")).toString(), QStringLiteral("invalid-value"));
    QVERIFY2(error.value(QStringLiteral("message")).toString().contains(
                 QString::fromUtf8("device.name: '\u2603' (U+2603)")), qPrintable(error.value(QStringLiteral("message")).toString()));
    const QJsonArray found = r.json().value(QStringLiteral("result")).toObject().value(QStringLiteral("unencodable")).toArray();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("device.name"));
    QCOMPARE(found.first().toObject().value(QStringLiteral("characters")).toString(), QString::fromUtf8("\u2603"));
    QVERIFY(!sim.commands().contains('W'));
    QVERIFY(!QFile::exists(path(QStringLiteral("out.bin"))));
}

// A format of a multi-byte encoding: strings are cut to whole characters,
// and a conversion into an encoding that lacks a value's characters is refused.
void TestCli::multiByteFormat()
{
    // Two single-variable formats differ only in their encoding, UTF-8 and CP1251, and each has an
    // 8-byte string. The configuration written next uses the UTF-8 one.
    const char *document = "<Device id=\"%1\"><Format encoding=\"%2\"><string name=\"name\" size=\"8\"/></Format>"
                           "<Tree name=\"Unit\"><Var var=\"name\"/></Tree></Device>";
    QVERIFY(writeFile(path(QStringLiteral("confxml/MB-1_v1.xml")), QByteArray(document).replace("%1", "MB-1_v1").replace("%2", "UTF-8")));
    QVERIFY(writeFile(path(QStringLiteral("confxml/MB-1_v2.xml")), QByteArray(document).replace("%1", "MB-1_v2").replace("%2", "CP1251")));
    QVERIFY(writeFile(path(QStringLiteral("mb.xml")), "<!DOCTYPE Configuration>\n<Configuration id=\"MB-1_v1\">\n"
                                                      "<Var name=\"name\" value=\"\u2603\"/>\n</Configuration>\n"));

    DevSimConfig config = v3Device(QByteArray(16, '\0'));
    config.softwareId = "MB-1_v1";
    DevSim sim(config);
    QVERIFY(sim.start());
    // The set value is five two-byte characters, 10 bytes in all. The 8-byte field keeps three
    // whole characters (6 bytes) and pads with two zero bytes rather than splitting the fourth.
    const Run r = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("mb.xml"), QStringLiteral("--no-verify"),
                       QStringLiteral("--set"), QString::fromUtf8("name=\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")});
    QCOMPARE(r.exit, 0);
    // The string field starts at offset 2 of the received image, so mid(2, 8) covers exactly that
    // field.
    QCOMPARE(sim.receivedImage().mid(2, 8), QByteArray::fromHex("c3a9c3a9c3a90000"));

    const Run c = run({QStringLiteral("convert"), QStringLiteral("mb.xml"), QStringLiteral("--to"), QStringLiteral("MB-1_v2"),
                       QStringLiteral("-o"), QStringLiteral("mb2.xml")});
    // The target format's encoding cannot hold U+2603 from the source value, so the run exits 3,
    // names the variable and character, and writes no output file.
    QCOMPARE(c.exit, 3);
    QVERIFY2(c.err.contains("name: '\xe2\x98\x83' (U+2603)"), c.err.constData());
    QVERIFY(!QFile::exists(path(QStringLiteral("mb2.xml"))));
}

void TestCli::variants_data()
{
    QTest::addColumn<QByteArray>("deviceId");
    QTest::addColumn<bool>("convert");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("code");
    // A device id with the same base and another suffix is an other variant: exit 7 unless
    // --convert is given. A different base is incompatible and is never converted.
    QTest::newRow("other variant") << QByteArray("KRC-200_v4") << false << 7 << "other-variant";
    QTest::newRow("other variant converted") << QByteArray("KRC-200_v4") << true << 0 << "";
    QTest::newRow("other device") << QByteArray("KRX-9_v4") << false << 7 << "incompatible";
    QTest::newRow("other device never converted") << QByteArray("KRX-9_v4") << true << 7 << "incompatible";
    QTest::newRow("same variant with convert") << QByteArray("KRC-200_v3") << true << 0 << "";
}

void TestCli::variants()
{
    QFETCH(QByteArray, deviceId);
    QFETCH(bool, convert);
    QFETCH(int, exit);
    QFETCH(QString, code);
    DevSimConfig config = v3Device(QByteArray(16, '\0'));
    config.softwareId = deviceId;
    DevSim sim(config);
    QVERIFY(sim.start());
    QStringList args{QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml")};
    if (convert)
        args << QStringLiteral("--convert");
    const Run r = run(args);
    QCOMPARE(r.exit, exit);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(), code);
    QCOMPARE(o.value(QStringLiteral("device")).toObject().value(QStringLiteral("softwareId")).toString(), QString::fromLatin1(deviceId));
    const QJsonObject conversion = o.value(QStringLiteral("result")).toObject().value(QStringLiteral("conversion")).toObject();
    // A conversion report exists only after a successful upload to a device of another variant.
    // With the same variant, --convert adds no report.
    const bool converted = exit == 0 && deviceId != "KRC-200_v3";
    QCOMPARE(!conversion.isEmpty(), converted);
    // A refused upload must leave the simulator's count of completed transfers at zero.
    QCOMPARE(sim.transfersCompleted() > 0, exit == 0);
    if (!converted)
        return;
    QCOMPARE(conversion.value(QStringLiteral("to")).toString(), QStringLiteral("KRC-200_v4"));
    // The report lists device.language, which the target lacks, as dropped, and net.hostname,
    // which only the target has, as zeroed.
    for (const QJsonValue &v : conversion.value(QStringLiteral("vars")).toArray()) {
        const QJsonObject var = v.toObject();
        if (var.value(QStringLiteral("name")).toString() == QLatin1String("device.language"))
            QCOMPARE(var.value(QStringLiteral("kind")).toString(), QStringLiteral("dropped"));
        if (var.value(QStringLiteral("name")).toString() == QLatin1String("net.hostname"))
            QCOMPARE(var.value(QStringLiteral("kind")).toString(), QStringLiteral("zeroed"));
    }
    // The human form prints the report before it writes.
    args.removeFirst();
    const Run h = run(args);
    QCOMPARE(h.exit, 0);
    QVERIFY(h.out.startsWith("Conversion from KRC-200_v3 to KRC-200_v4: "));
    QVERIFY(h.out.contains("  dropped  device.language: English\n"));
}

void TestCli::corruptedByteFailsVerify()
{
    DevSimConfig config = v3Device(QByteArray(16, '\0'));
    // 34 is the offset where the simulator stores one changed byte. The read-back then differs in
    // exactly one variable: exit 8 with verify-mismatch, with different written and read-back
    // texts.
    config.corruptStoredByte = 2 + 32; // the first byte of device.location (after device.address and the name)
    DevSim sim(config);
    QVERIFY(sim.start());
    const Run r = run({QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml")});
    QCOMPARE(r.exit, 8);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(), QStringLiteral("verify-mismatch"));
    const QJsonObject verify = o.value(QStringLiteral("result")).toObject().value(QStringLiteral("verify")).toObject();
    QCOMPARE(verify.value(QStringLiteral("outcome")).toString(), QStringLiteral("mismatch"));
    const QJsonArray list = verify.value(QStringLiteral("mismatches")).toArray();
    QCOMPARE(list.size(), 1);
    const QJsonObject m = list.first().toObject();
    QCOMPARE(m.value(QStringLiteral("written")).toString().isEmpty(), false);
    QVERIFY(m.value(QStringLiteral("written")) != m.value(QStringLiteral("readBack")));

    const Run h = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml")});
    QCOMPARE(h.exit, 8);
    // The human form prints that variable's name with two leading spaces, followed by ": written
    // ".
    QVERIFY2(h.out.contains("  " + m.value(QStringLiteral("name")).toString().toUtf8() + ": written "), h.out.constData());
}

void TestCli::verifyShowsBytes()
{
    // A device that keeps a float a little off and stores the CRC of what
    // it keeps: the texts read alike, so the bytes are shown, and the CRC
    // that follows from the value is no second setting.
    const qsizetype at = m_v3Image.indexOf(QByteArray::fromHex("000080be")); // calibration[0], -0.25
    QVERIFY(at > 0);
    DevSimConfig config = v3Device(QByteArray(16, '\0'));
    config.corruptStoredByte = int(at);
    config.storedCrcRecomputed = true;
    DevSim sim(config);
    QVERIFY(sim.start());
    // The expected stored CRC is computed the way the simulator keeps it: crc16 from 0xFFFF over
    // all but the last two bytes, with the corrupted byte set to 0xFF, as readBackBytes shows.
    QByteArray kept = m_v3Image;
    kept[at] = char(0xFF);
    const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(kept.constData()), int(kept.size()) - 2);
    const QString writtenCrc = QString::fromLatin1(m_v3Image.right(2).toHex(' '));
    // Low byte first, two hex digits each, in the same order as the image's own last two bytes: a
    // CRC of 0x1234 prints as "34 12".
    const QString keptCrc = QStringLiteral("%1 %2").arg(crc & 0xFF, 2, 16, QLatin1Char('0')).arg(crc >> 8, 2, 16, QLatin1Char('0'));

    const Run r = run({QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml")});
    QCOMPARE(r.exit, 8);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString(),
             QStringLiteral("Verify failed: 1 item read back differently."));
    const QJsonArray list = o.value(QStringLiteral("result")).toObject().value(QStringLiteral("verify")).toObject()
                                .value(QStringLiteral("mismatches")).toArray();
    // There are two mismatches, yet the message counts one item, because the CRC entry is marked
    // explained and follows from the first.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toObject(),
             (QJsonObject{{"name", "calibration[0]"}, {"written", "-0.25 °C"}, {"readBack", "-0.25 °C"},
                          {"writtenBytes", "00 00 80 be"}, {"readBackBytes", "ff 00 80 be"}, {"explained", false}}));
    QCOMPARE(list.at(1).toObject(),
             (QJsonObject{{"name", "(crc)"}, {"written", writtenCrc}, {"readBack", keptCrc}, {"explained", true}}));

    const Run h = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml")});
    QCOMPARE(h.exit, 8);
    QVERIFY2(h.out.contains(QStringLiteral("Verify failed; read back differs:\n"
                                           "  calibration[0]: written -0.25 °C [00 00 80 be], read back -0.25 °C [ff 00 80 be]\n"
                                           "  (crc): written %1, read back %2 (follows from the differences above)\n")
                                .arg(writtenCrc, keptCrc).toUtf8()),
             h.out.constData());
}

void TestCli::interruptUpload()
{
    DevSimConfig config = v3Device(QByteArray(16, '\0'));
    // Each acknowledgement is delayed by 150 ms, which gives the test time to send the signal
    // while the upload is still running.
    config.ackDelayMs = 150;
    DevSim sim(config);
    QVERIFY(sim.start());
    QProcess process;
    start(process, {QStringLiteral("-p"), sim.portPath(), QStringLiteral("--progress"), QStringLiteral("plain"),
                    QStringLiteral("upload"), QStringLiteral("v3.xml")});
    QByteArray err;
    // Interrupted once the first block is through.
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError(),
                              QRegularExpression(QStringLiteral("upload [1-9]\\d?%")).match(QString::fromUtf8(err)).hasMatch()),
                             20000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus SIGINT's number, 2, which is the usual code for a run stopped by Ctrl+C. The
    // tool reaches it through a normal exit, not by dying from the signal.
    QCOMPARE(process.exitCode(), 130);
    // cansReceived must reach 1, and no transfer may complete on the simulator.
    QTRY_COMPARE(sim.cansReceived(), 1);
    QCOMPARE(sim.transfersCompleted(), 0);
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

void TestCli::interruptDownloadWritesNothing()
{
    DevSim sim(v3Device(m_v3Image));
    QVERIFY(sim.start());
    // The simulator holds at its gate until openGate() is called. The signal is sent while it is
    // held there.
    sim.setGate(3);
    QProcess process;
    start(process, {QStringLiteral("-p"), sim.portPath(), QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("never.xml")});
    QTRY_VERIFY_WITH_TIMEOUT(sim.atGate(), 20000);
    ::kill(pid_t(process.processId()), SIGINT);
    // The download takes what the device is sending, then the tool stops.
    QTest::qWait(0);
    sim.openGate();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 130);
    // The device side completes its one transfer, yet the tool exits 130 and never.xml does not
    // exist.
    QCOMPARE(sim.transfersCompleted(), 1);
    QVERIFY(!QFile::exists(path(QStringLiteral("never.xml"))));
}

void TestCli::autoRefusesSeveralDevices()
{
    DevSim first(v3Device(m_v3Image));
    DevSim second(v3Device(m_v3Image));
    QVERIFY(first.start());
    QVERIFY(second.start());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANA_CLI_SERIAL_PORTS"), path(QStringLiteral("ports")));

    // Each line of the ports file is a path and a description. Two ports with the same description
    // make auto ambiguous: exit 4, several-devices, the candidates sorted, and neither device
    // asked anything.
    QVERIFY(writeFile(path(QStringLiteral("ports")), (first.portPath() + QStringLiteral(" Korvana USB Serial\n")
                                                      + second.portPath() + QStringLiteral(" Korvana USB Serial\n")).toUtf8()));
    const Run r = run({QStringLiteral("--json"), QStringLiteral("-p"), QStringLiteral("auto"), QStringLiteral("upload"), QStringLiteral("v3.xml")}, env);
    QCOMPARE(r.exit, 4);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(), QStringLiteral("several-devices"));
    QStringList both{first.portPath(), second.portPath()};
    both.sort();
    QCOMPARE(o.value(QStringLiteral("result")).toObject().value(QStringLiteral("candidates")).toVariant().toStringList(), both);
    QVERIFY(first.commands().isEmpty());
    QVERIFY(second.commands().isEmpty());

    // One of ours beside another port: that one is taken.
    QVERIFY(writeFile(path(QStringLiteral("ports")), (first.portPath() + QStringLiteral(" Modem\n")
                                                      + second.portPath() + QStringLiteral(" Korvana USB Serial\n")).toUtf8()));
    // Described as a modem, the first port no longer qualifies. The second gets a single
    // identification, reached through "AUTO" in upper case.
    const Run one = run({QStringLiteral("-p"), QStringLiteral("AUTO"), QStringLiteral("identify")}, env);
    QCOMPARE(one.exit, 0);
    QVERIFY(first.commands().isEmpty());
    QCOMPARE(second.commands(), QByteArray("I"));
}

void TestCli::listShowsPorts()
{
    QVERIFY(writeFile(path(QStringLiteral("list-ports")), "ttyS0 Serial line\nttyUSB0 Korvana USB Serial\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANA_CLI_SERIAL_PORTS"), path(QStringLiteral("list-ports")));
    const Run r = run({QStringLiteral("--json"), QStringLiteral("list")}, env);
    QCOMPARE(r.exit, 0);
    // Only serial entries are kept, since the list may hold other links too. auto is true only for
    // the entry whose description marks it as a device of this tool.
    QJsonArray serial;
    for (const QJsonValue &v : r.json().value(QStringLiteral("result")).toObject().value(QStringLiteral("devices")).toArray()) {
        if (v.toObject().value(QStringLiteral("link")).toString() == QLatin1String("serial"))
            serial.append(v);
    }
    QCOMPARE(serial.size(), 2);
    QCOMPARE(serial.at(0).toObject().value(QStringLiteral("port")).toString(), QStringLiteral("ttyS0"));
    QCOMPARE(serial.at(0).toObject().value(QStringLiteral("auto")).toBool(), false);
    QCOMPARE(serial.at(1).toObject().value(QStringLiteral("auto")).toBool(), true);
    const Run h = run({QStringLiteral("list")}, env);
    // The human form separates port, description and the "(auto)" mark with tabs.
    QVERIFY(h.out.contains("ttyUSB0\tKorvana USB Serial\t(auto)\n"));

    // Finding nothing is no error.
    env.insert(QStringLiteral("KORVANA_CLI_SERIAL_PORTS"), path(QStringLiteral("no-ports")));
    // no-ports does not exist here either, and an empty list still exits 0.
    QCOMPARE(run({QStringLiteral("list")}, env).exit, 0);
}

void TestCli::password()
{
    DevSim sim;
    QVERIFY(sim.start());
    const QString port = sim.portPath();
    Run r = run({QStringLiteral("-p"), port, QStringLiteral("password"), QStringLiteral("get")});
    QCOMPARE(r.exit, 0);
    // A device with no password prints a placeholder line in human form and a null password in
    // JSON.
    QCOMPARE(r.out, QByteArray("<no password>\n"));
    QVERIFY(run({QStringLiteral("--json"), QStringLiteral("-p"), port, QStringLiteral("password"), QStringLiteral("get")})
                .json().value(QStringLiteral("result")).toObject().value(QStringLiteral("password")).isNull());

    // A trailing line end in the file is not part of the password.
    QVERIFY(writeFile(path(QStringLiteral("pw")), "Abc-123 xyz!#$%9\n"));
    QCOMPARE(run({QStringLiteral("-p"), port, QStringLiteral("password"), QStringLiteral("set"), QStringLiteral("--password-file"), QStringLiteral("pw")}).exit, 0);
    // The file's final newline is stripped, and the 16-character password keeps its inner space.
    QCOMPARE(sim.receivedPassword(), QByteArray("Abc-123 xyz!#$%9"));
    r = run({QStringLiteral("-p"), port, QStringLiteral("password"), QStringLiteral("get")});
    QCOMPARE(r.out, QByteArray("Abc-123 xyz!#$%9\n"));

    // Anything but 16 printable ASCII characters is refused before the device is asked.
    const QByteArray before = sim.commands();
    // The refused files hold 5 characters, 17 characters, 16 ending in a tab, and 15 ASCII
    // characters plus one two-byte character. Each exits 2.
    for (const QByteArray &bad : {QByteArray("short\n"), QByteArray("Abc-123 xyz!#$%9X"), QByteArray("Abc-123 xyz!#$%\t"),
                                  QByteArray("Abc-123 xyz!#$%\xc3\xa9")}) {
        QVERIFY(writeFile(path(QStringLiteral("pw")), bad));
        QCOMPARE(run({QStringLiteral("-p"), port, QStringLiteral("password"), QStringLiteral("set"), QStringLiteral("--password-file"), QStringLiteral("pw")}).exit, 2);
    }
    QCOMPARE(sim.commands(), before);

    r = run({QStringLiteral("-p"), port, QStringLiteral("password"), QStringLiteral("set"), QStringLiteral("--generate")});
    QCOMPARE(r.exit, 0);
    // --generate prints the new password: 16 letters or digits and a newline. These are the same
    // bytes the device received.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-Za-z]{16}\n$")).match(QString::fromLatin1(r.out)).hasMatch());
    QCOMPARE(sim.receivedPassword() + '\n', r.out);
}

void TestCli::firmwareWaitsForRestart()
{
    DevSimConfig config;
    config.restartMs = 1500; // the first identification after the update goes unanswered
    DevSim sim(config);
    QVERIFY(sim.start());
    const QByteArray image(300, '\x5a');
    QVERIFY(writeFile(path(QStringLiteral("ok.fw")), makeFirmwareFile("KRC-200-HW2", image)));
    const Run r = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("firmware"), QStringLiteral("ok.fw")});
    QCOMPARE(r.exit, 0);
    QCOMPARE(r.out, QByteArray("Software Version: 3.0.7\n"));
    QCOMPARE(sim.receivedFirmware().left(image.size()), image);
    QVERIFY(sim.commands().startsWith("IPI"));
    QVERIFY(sim.commands().count('I') >= 3);

    QVERIFY(writeFile(path(QStringLiteral("other.fw")), makeFirmwareFile("KRC-100", image)));
    // A file for other hardware exits 7. A byte zeroed at offset 40 breaks the file, and it is
    // refused with exit 3.
    QCOMPARE(run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("firmware"), QStringLiteral("other.fw")}).exit, 7);
    QByteArray damaged = makeFirmwareFile("KRC-200-HW2", image);
    damaged[40] = 0;
    QVERIFY(writeFile(path(QStringLiteral("bad.fw")), damaged));
    QCOMPARE(run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("firmware"), QStringLiteral("bad.fw")}).exit, 3);
}

void TestCli::diff()
{
    QCOMPARE(run({QStringLiteral("diff"), QStringLiteral("v3.xml"), QStringLiteral("v3.xml")}).exit, 0);
    // A float that differs below its shown digits still differs.
    QByteArray text = readFile(path(QStringLiteral("v3.xml")));
    // -0.251 still prints as -0.25 at two decimals, yet diff exits 1 with the code differences and
    // names calibration[0].
    text.replace("\"-0.25\"", "\"-0.251\"");
    QVERIFY(writeFile(path(QStringLiteral("fine.xml")), text));
    Run r = run({QStringLiteral("--json"), QStringLiteral("diff"), QStringLiteral("v3.xml"), QStringLiteral("fine.xml")});
    QCOMPARE(r.exit, 1);
    QJsonObject result = r.json().value(QStringLiteral("result")).toObject();
    QCOMPARE(names(result.value(QStringLiteral("changed")).toArray()), QStringList{QStringLiteral("calibration[0]")});
    QCOMPARE(r.json().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(), QStringLiteral("differences"));

    // Across the two variants: by name.
    QCOMPARE(run({QStringLiteral("convert"), QStringLiteral("v3.xml"), QStringLiteral("--to"), QStringLiteral("KRC-200_v4"),
                  QStringLiteral("-o"), QStringLiteral("diff-v4.xml")}).exit, 0);
    r = run({QStringLiteral("--json"), QStringLiteral("diff"), QStringLiteral("v3.xml"), QStringLiteral("diff-v4.xml")});
    QCOMPARE(r.exit, 1);
    result = r.json().value(QStringLiteral("result")).toObject();
    QCOMPARE(result.value(QStringLiteral("onlyInFirst")).toVariant().toStringList(),
             (QStringList{QStringLiteral("device.language"), QStringLiteral("net.dns[1]")}));
    QVERIFY(result.value(QStringLiteral("onlyInSecond")).toVariant().toStringList().contains(QStringLiteral("net.hostname")));
    r = run({QStringLiteral("diff"), QStringLiteral("v3.xml"), QStringLiteral("diff-v4.xml")});
    QVERIFY(r.out.contains("- device.language\n"));
    QVERIFY(r.out.contains("+ net.hostname\n"));

    // Against the device: its configuration is the second.
    DevSim sim(v3Device(m_v3Image));
    QVERIFY(sim.start());
    // With --device the device's configuration is the second side. The same file gives exit 0, and
    // fine.xml gives a ~ line for calibration[0].
    QCOMPARE(run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("diff"), QStringLiteral("--device"), QStringLiteral("v3.xml")}).exit, 0);
    r = run({QStringLiteral("-p"), sim.portPath(), QStringLiteral("diff"), QStringLiteral("--device"), QStringLiteral("fine.xml")});
    QCOMPARE(r.exit, 1);
    QVERIFY(r.out.startsWith("~ calibration[0]: "));

    // A missing second file exits 3, not 1.
    QCOMPARE(run({QStringLiteral("diff"), QStringLiteral("v3.xml"), QStringLiteral("absent.xml")}).exit, 3);
}

void TestCli::convert()
{
    Run r = run({QStringLiteral("--json"), QStringLiteral("convert"), QStringLiteral("v3.xml"), QStringLiteral("--to"),
                 QStringLiteral("KRC-200_v4"), QStringLiteral("-o"), QStringLiteral("conv.xml")});
    QCOMPARE(r.exit, 0);
    const QJsonObject conversion = r.json().value(QStringLiteral("result")).toObject().value(QStringLiteral("conversion")).toObject();
    QCOMPARE(conversion.value(QStringLiteral("from")).toString(), QStringLiteral("KRC-200_v3"));
    QCOMPARE(conversion.value(QStringLiteral("to")).toString(), QStringLiteral("KRC-200_v4"));
    const QJsonArray vars = conversion.value(QStringLiteral("vars")).toArray();
    const QStringList all = names(vars);
    // In the order of the target's tree; what it dropped beside its place
    // in the source's tree.
    QCOMPARE(all.mid(0, 11), (QStringList{"device.name", "device.location", "device.address", "device.language",
                                          "net.dhcp", "net.hostname", "net.ip", "net.mask", "net.gateway",
                                          "net.dns[0]", "net.dns[1]"}));
    // schedule[8] to schedule[10] exist only in the target. Their enabled rows come within the
    // next 11 rows, in tree order.
    const qsizetype slot9 = all.indexOf(QStringLiteral("schedule[8].enabled"));
    QVERIFY(slot9 > 0);
    QCOMPARE(all.mid(slot9, 11).filter(QStringLiteral(".enabled")),
             (QStringList{"schedule[8].enabled", "schedule[9].enabled", "schedule[10].enabled"}));
    // A change of type is an alteration; a zero below the minimum says so.
    QCOMPARE(vars.at(all.indexOf(QStringLiteral("net.timezone"))).toObject(),
             (QJsonObject{{"name", "net.timezone"}, {"kind", "altered"}, {"from", "1 h"}, {"to", "1"}}));
    QCOMPARE(vars.at(all.indexOf(QStringLiteral("schedule[8].relay"))).toObject(),
             (QJsonObject{{"name", "schedule[8].relay"}, {"kind", "zeroed"}, {"from", QJsonValue()}, {"to", "0 "},
                          {"belowMinimum", "1"}}));
    QVERIFY(readFile(path(QStringLiteral("conv.xml"))).contains("<Configuration id=\"KRC-200_v4\">"));

    // The printed report: the same rows in the same order.
    r = run({QStringLiteral("convert"), QStringLiteral("v3.xml"), QStringLiteral("--to"), QStringLiteral("KRC-200_v4"),
             QStringLiteral("-o"), QStringLiteral("conv.xml")});
    QCOMPARE(r.exit, 0);
    // The totals are 76 carried, 7 altered, 2 dropped and 25 zeroed. device.address is listed as
    // altered although both texts read "12 ", so more than the shown text decides an alteration.
    QVERIFY2(r.out.startsWith("Conversion from KRC-200_v3 to KRC-200_v4: 76 carried, 7 altered, 2 dropped, 25 zeroed\n"
                              "  altered  device.address: 12  -> 12 \n"
                              "  dropped  device.language: English\n"
                              "  zeroed   net.hostname: \n"),
             r.out.constData());
    QVERIFY2(r.out.contains("  altered  net.timezone: 1 h -> 1\n"), r.out.constData());
    QVERIFY2(r.out.contains("  zeroed   schedule[8].enabled: off\n"
                            "  zeroed   schedule[8].relay: 0 (below minimum 1)\n"),
             r.out.constData());

    // To an image in the target's format.
    QCOMPARE(run({QStringLiteral("convert"), QStringLiteral("v3.xml"), QStringLiteral("--to"), QStringLiteral("KRC-200_v3"),
                  QStringLiteral("-o"), QStringLiteral("conv.bin")}).exit, 0);
    // Converting to the source's own format id with a .bin output gives exactly the sample image.
    QCOMPARE(readFile(path(QStringLiteral("conv.bin"))), m_v3Image);

    // A format that is nowhere (and not on the unreachable server): nothing written.
    r = run({QStringLiteral("convert"), QStringLiteral("v3.xml"), QStringLiteral("--to"), QStringLiteral("KRC-200_v9"),
             QStringLiteral("-o"), QStringLiteral("conv9.xml")});
    // No folder holds a v9 format and the server cannot be reached, so the run exits 3 and
    // conv9.xml is not written.
    QCOMPARE(r.exit, 3);
    QVERIFY(!QFile::exists(path(QStringLiteral("conv9.xml"))));
}

void TestCli::damagedFileWithBackup_data()
{
    // dmg.xml ends in the middle of an element, and dmg.xml.bak is a copy of v3.xml. Without
    // --use-backup every command exits 3 and names both files and the option. With it, convert and
    // diff succeed and set fromBackup. The upload row names a port that does not exist, so exit 3
    // instead of 5 shows the file was refused first.
    QTest::addColumn<QStringList>("args"); // dmg.xml is damaged, dmg.xml.bak sound
    QTest::addColumn<bool>("useBackup");
    QTest::addColumn<int>("exit");

    const QStringList convert{"convert", "dmg.xml", "--to", "KRC-200_v4", "-o", "dmg-v4.xml"};
    const QStringList diff{"diff", "v3.xml", "dmg.xml"};
    QTest::newRow("convert") << convert << false << 3;
    QTest::newRow("convert from the backup") << convert << true << 0;
    QTest::newRow("diff") << diff << false << 3;
    QTest::newRow("diff from the backup") << diff << true << 0;
    // Refused before any device is looked for.
    QTest::newRow("upload") << QStringList{"-p", "no-such-port", "upload", "dmg.xml"} << false << 3;
}

// A production line must not write a backup's older values without knowing.
void TestCli::damagedFileWithBackup()
{
    QFETCH(QStringList, args);
    QFETCH(bool, useBackup);
    QFETCH(int, exit);
    QVERIFY(writeFile(path(QStringLiteral("dmg.xml")), "<!DOCTYPE Configuration>\n<Configuration id=\"KRC-200_v3\">\n<Var"));
    // The backup is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(path(QStringLiteral("dmg.xml.bak")));
    QVERIFY(QFile::copy(path(QStringLiteral("v3.xml")), path(QStringLiteral("dmg.xml.bak"))));
    QFile::remove(path(QStringLiteral("dmg-v4.xml")));
    if (useBackup)
        args << QStringLiteral("--use-backup");

    const Run r = run(QStringList{QStringLiteral("--json")} + args);
    QCOMPARE(r.exit, exit);
    const QJsonObject json = r.json();
    if (!useBackup) {
        const QJsonObject error = json.value(QStringLiteral("error")).toObject();
        const QString message = error.value(QStringLiteral("message")).toString();
        QCOMPARE(error.value(QStringLiteral("code")).toString(), QStringLiteral("damaged-file"));
        QVERIFY2(message.contains(QStringLiteral("'dmg.xml'")) && message.contains(QStringLiteral("'dmg.xml.bak'"))
                     && message.contains(QStringLiteral("--use-backup")),
                 qPrintable(message));
        QVERIFY(!QFile::exists(path(QStringLiteral("dmg-v4.xml"))));
        return;
    }
    // Comparing with QJsonValue(true) requires a real boolean true, not just a value that converts
    // to true.
    QCOMPARE(json.value(QStringLiteral("result")).toObject().value(QStringLiteral("fromBackup")), QJsonValue(true));
}

void TestCli::validate_data()
{
    // An empty text means the shipped format under confxml is validated. Otherwise the text is
    // written as ID.xml in the shared folder. lines are the expected "line:column: severity:
    // message" diagnostics. Exit is 1 when any error appears and 0 with warnings only.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("text"); // empty: the sample format of that id
    QTest::addColumn<int>("exit");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("sample v3") << "KRC-200_v3" << QByteArray() << 0 << QStringList{};
    QTest::newRow("sample v4") << "KRC-200_v4" << QByteArray() << 0 << QStringList{};
    QTest::newRow("not well formed") << "B1"
        << QByteArray("<Device id=\"B1\">\n  <Format>\n    <byte name=\"a\">\n  </Format>\n</Device>\n") << 1
        << QStringList{"4:11: error: Opening and ending tag mismatch."};
    // Column 19 is just past '<Device id="Other">', which is 19 characters long. The id must equal
    // the file's base name.
    QTest::newRow("root id") << "B2"
        << QByteArray("<Device id=\"Other\">\n<Format><byte name=\"a\"/></Format>\n<Tree/>\n</Device>\n") << 1
        << QStringList{"1:19: error: the root's id 'Other' must equal the file name's 'B2'"};
    // Warnings cover an unparsable min read as 0, an unknown attribute, and a size above 255
    // clamped to 255. Errors cover a reused name and an unknown type. Two diagnostics share one
    // position, and all appear in document order.
    QTest::newRow("format faults") << "B3"
        << QByteArray("<Device id=\"B3\">\n<Format>\n"
                      "  <byte name=\"a\" min=\"x1\"/>\n"
                      "  <string name=\"s\" size=\"300\" colour=\"red\"/>\n"
                      "  <word name=\"a\"/>\n"
                      "  <frob name=\"f\"/>\n"
                      "</Format>\n<Tree/>\n</Device>\n") << 1
        << QStringList{"3:27: warning: min 'x1' is not a number and reads as 0",
                       "4:44: warning: unknown attribute 'colour' of string is ignored",
                       "4:44: warning: size 300 is clamped to 255",
                       "5:18: error: duplicate variable 'a'",
                       "6:18: error: unknown type 'frob'"};
    QTest::newRow("warnings only") << "B4"
        << QByteArray("<Device id=\"B4\">\n<Format>\n  <float name=\"f\" max=\"lots\"/>\n</Format>\n"
                      "<Tree>\n  <Var var=\"f\" visible=\"g = 1\"/>\n  <Var var=\"f\" enabled=\"f = \"/>\n</Tree>\n</Device>\n") << 0
        << QStringList{"3:30: warning: max 'lots' is not a number and reads as 0",
                       "6:32: warning: visible expression reads 'g', which the format does not have",
                       "7:31: warning: enabled expression 'f = ' does not compile and is ignored"};
    // The Group uses a macro that a later Def defines, so the use comes before the definition and
    // is an error.
    QTest::newRow("tree faults") << "B5"
        << QByteArray("<Device id=\"B5\">\n<Format><byte name=\"a\"/></Format>\n<Tree>\n"
                      "  <Var var=\"nope\"/>\n  <Group template=\"later\"/>\n  <Def template=\"later\" var=\"a\"/>\n"
                      "</Tree>\n</Device>\n") << 1
        << QStringList{"4:19: error: variable 'nope' not found in the format",
                       "5:27: error: macro 'later' is not defined before its use"};
    QTest::newRow("fault in a macro's expansion") << "B6"
        << QByteArray("<Device id=\"B6\">\n<Format><byte name=\"a\"/></Format>\n<Tree>\n"
                      "  <Def template=\"m\" var=\"%v%\"/>\n  <Var template=\"m\" v=\"a\"/>\n  <Var template=\"m\" v=\"zz\"/>\n"
                      "</Tree>\n</Device>\n") << 1
        << QStringList{"6:28: error: in macro 'm': Variable 'zz' not found"};
    // Column 16 is just past '<Device id="B7">', which is 16 characters long.
    QTest::newRow("no tree") << "B7" << QByteArray("<Device id=\"B7\">\n<Format/>\n</Device>\n") << 1
        << QStringList{"1:16: error: no Tree element"};
}

void TestCli::validate()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, text);
    QFETCH(int, exit);
    QFETCH(QStringList, lines);
    QString file = QStringLiteral("confxml/%1.xml").arg(id);
    if (!text.isEmpty()) {
        file = QStringLiteral("%1.xml").arg(id);
        QVERIFY(writeFile(path(file), text));
    }
    // Each expected line is prefixed with the path exactly as given on the command line. The JSON
    // form has one entry in files, whose valid flag and diagnostic count must agree with the row.
    const Run r = run({QStringLiteral("validate"), file});
    QCOMPARE(r.exit, exit);
    QStringList expected;
    for (const QString &line : lines)
        expected.append(file + QLatin1Char(':') + line);
    QCOMPARE(QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);

    const Run j = run({QStringLiteral("--json"), QStringLiteral("validate"), file});
    const QJsonObject result = j.json().value(QStringLiteral("result")).toObject();
    const QJsonObject first = result.value(QStringLiteral("files")).toArray().first().toObject();
    QCOMPARE(first.value(QStringLiteral("valid")).toBool(), exit == 0);
    QCOMPARE(first.value(QStringLiteral("diagnostics")).toArray().size(), lines.size());
}

void TestCli::formats()
{
    Run r = run({QStringLiteral("--json"), QStringLiteral("formats"), QStringLiteral("list")});
    QCOMPARE(r.exit, 0);
    QStringList ids;
    for (const QJsonValue &v : r.json().value(QStringLiteral("result")).toObject().value(QStringLiteral("formats")).toArray())
        ids.append(v.toObject().value(QStringLiteral("id")).toString());
    QVERIFY(ids.contains(QStringLiteral("KRC-200_v3")));
    QVERIFY(ids.contains(QStringLiteral("KRC-200_v4")));

    // --formats adds a folder.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("more")));
    QVERIFY(QFile::copy(path(QStringLiteral("confxml/KRC-200_v4.xml")), path(QStringLiteral("more/KRC-200_v4.xml"))));
    QByteArray text = readFile(path(QStringLiteral("more/KRC-200_v4.xml")));
    // A copy of the v4 format under a new id is added through --formats. The id also found in
    // confxml is listed with its confxml path.
    text.replace("id=\"KRC-200_v4\"", "id=\"KRC-300_v1\"");
    QVERIFY(writeFile(path(QStringLiteral("more/KRC-300_v1.xml")), text));
    r = run({QStringLiteral("--formats"), QStringLiteral("more"), QStringLiteral("formats"), QStringLiteral("list")});
    QVERIFY(r.out.contains("KRC-300_v1\t"));
    QVERIFY(r.out.contains("KRC-200_v4\tconfxml/KRC-200_v4.xml\n")); // confxml/ first

    // The server cannot be reached: exit 3, and no file.
    r = run({QStringLiteral("formats"), QStringLiteral("fetch"), QStringLiteral("KRC-500_v1")});
    QCOMPARE(r.exit, 3);
    QVERIFY(QDir(path(QStringLiteral("confxml"))).entryList(QDir::Files).filter(QStringLiteral("KRC-500")).isEmpty());
}

void TestCli::logLines()
{
    DevSimConfig config = v3Device(QByteArray(16, '\0'));
    DevSim sim(config);
    QVERIFY(sim.start());
    const QString log = path(QStringLiteral("ops.log"));
    QCOMPARE(run({QStringLiteral("--log"), log, QStringLiteral("-p"), sim.portPath(), QStringLiteral("identify")}).exit, 0);
    QCOMPARE(run({QStringLiteral("--log"), log, QStringLiteral("-p"), sim.portPath(), QStringLiteral("upload"), QStringLiteral("v3.xml")}).exit, 0);
    QCOMPARE(run({QStringLiteral("--log"), log, QStringLiteral("-p"), QStringLiteral("/dev/korvana-none"), QStringLiteral("identify")}).exit, 5);
    const QList<QByteArray> lines = readFile(log).split('\n');
    // Three runs append to one log, two succeeding and one failing on a missing port. Each writes
    // one JSON line ending in a newline.
    QCOMPARE(lines.size(), 4); // three lines and the end
    const QJsonObject identify = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(identify.value(QStringLiteral("command")).toString(), QStringLiteral("identify"));
    QCOMPARE(identify.value(QStringLiteral("port")).toString(), sim.portPath());
    QCOMPARE(identify.value(QStringLiteral("serialNo")).toString(), QStringLiteral("20417"));
    QCOMPARE(identify.value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    // time is ISO 8601 with milliseconds, ending in Z for UTC.
    QVERIFY(QDateTime::fromString(identify.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(identify.value(QStringLiteral("time")).toString().endsWith(QLatin1Char('Z')));
    const QJsonObject upload = QJsonDocument::fromJson(lines.at(1)).object();
    QCOMPARE(upload.value(QStringLiteral("verify")).toString(), QStringLiteral("ok"));
    const QJsonObject failed = QJsonDocument::fromJson(lines.at(2)).object();
    QCOMPARE(failed.value(QStringLiteral("result")).toString(), QStringLiteral("port"));
    QCOMPARE(failed.value(QStringLiteral("exit")).toInt(), 5);
}

// An output name that is a folder (or a link to one) is refused before the
// device is asked, and nothing is moved.
void TestCli::outputFolders_data()
{
    // The rows cover a real folder, a symbolic link to a folder, and a folder whose name ends in
    // .bin, so the check does not depend on the suffix.
    QTest::addColumn<QStringList>("args"); // %1: the output name
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("link");
    const QStringList convert{"convert", "v3.xml", "--to", "KRC-200_v4", "-o", "%1"};
    QTest::newRow("convert into a folder") << convert << "d.xml" << false;
    QTest::newRow("convert into a link to a folder") << convert << "d.xml" << true;
    QTest::newRow("convert into a folder named as an image") << convert << "d.bin" << false;
    QTest::newRow("download into a folder") << QStringList{"download", "-o", "%1"} << "d.xml" << false;
    QTest::newRow("download into a link to a folder") << QStringList{"download", "-o", "%1"} << "d.xml" << true;
}

void TestCli::outputFolders()
{
    QFETCH(QStringList, args);
    QFETCH(QString, output);
    QFETCH(bool, link);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    const QString out = dir.filePath(output);
    // The output name is either a folder holding an "inside" child, or a symbolic link to a folder
    // that holds its own. The child shows afterwards that nothing was moved or replaced.
    QVERIFY(link ? QFile::link(target, out) : QDir().mkpath(out + QStringLiteral("/inside")));
    const QStringList before = entriesOf(dir.path());
    DevSim sim(v3Device(m_v3Image));
    QVERIFY(sim.start());

    args.replaceInStrings(QStringLiteral("%1"), out);
    const Run r = run(QStringList{QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath()} + args);
    QCOMPARE(r.exit, 3);
    QCOMPARE(errorCode(r.json()), QStringLiteral("file"));
    QVERIFY2(errorMessage(r.json()).contains(QLatin1Char('\'') + out + QStringLiteral("' is a folder")),
             r.out.constData());
    // The whole listing must be unchanged, so no temporary file may be left beside the output. The
    // empty simulator log shows the device was never asked.
    QCOMPARE(entriesOf(dir.path()), before);
    QVERIFY(QFileInfo(out + QStringLiteral("/inside")).isDir());
    QCOMPARE(QFileInfo(out).isSymLink(), link);
    QCOMPARE(sim.commands(), QByteArray());
}

// A write that fails commits nothing: the old file stays as it was, no
// temporary file is left, and the command fails.
void TestCli::failedWrites_data()
{
    QTest::addColumn<QStringList>("args"); // %1: the output name
    QTest::addColumn<QString>("output");
    // Full-device rows write onto a node that always reports a full disk. The other rows limit the
    // child's file size to 512 bytes.
    QTest::addColumn<bool>("fullDevice"); // the output is a full device, else a file under a size limit
    const QStringList convert{"convert", "v3.xml", "--to", "KRC-200_v3", "-o", "%1"};
    const QStringList download{"download", "-o", "%1"};
    QTest::newRow("convert to an image, file too large") << convert << "out.bin" << false;
    QTest::newRow("download an image, file too large") << download << "out.bin" << false;
    QTest::newRow("convert to a configuration, file too large") << convert << "out.xml" << false;
    QTest::newRow("download a configuration, file too large") << download << "out.xml" << false;
    QTest::newRow("convert to an image on a full device") << convert << "out.bin" << true;
    QTest::newRow("download an image on a full device") << download << "out.bin" << true;
}

void TestCli::failedWrites()
{
    QFETCH(QStringList, args);
    QFETCH(QString, output);
    QFETCH(bool, fullDevice);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(output);
    const QByteArray old(2000, 'o'); // larger than the limit: a new file cut short would show
    // Rows that need a full device are skipped where one cannot be made.
    if (fullDevice && !makeFullDevice(out))
        QSKIP("no full device here");
    // Only the size-limit rows write the old content. For full-device rows the output name is the
    // device node itself.
    QVERIFY(fullDevice || writeFile(out, old));
    DevSim sim(v3Device(m_v3Image));
    QVERIFY(sim.start());

    args.replaceInStrings(QStringLiteral("%1"), out);
    const Run r = run(QStringList{QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath()} + args,
                      QProcessEnvironment::systemEnvironment(), fullDevice ? std::function<void()>() : []() { limitFileSize(512); });
    QCOMPARE(r.exit, 3);
    QCOMPARE(errorCode(r.json()), QStringLiteral("file"));
    QVERIFY2(errorMessage(r.json()).contains(out), r.out.constData());
    // The folder must still hold only the output name, with no temporary file beside it.
    QCOMPARE(entriesOf(dir.path()), QStringList{output});
    if (fullDevice)
        QVERIFY(!QFileInfo(out).isFile()); // still the node
    else
        QCOMPARE(readFile(out), old);
}

void TestCli::binaryOnFullDisk()
{
    const QString dir = fullFsDir();
    // With no full filesystem given, the test hands a fresh mount point to runOnTinyFs and
    // returns. Otherwise this is the inner run.
    if (dir.isEmpty()) {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        runOnTinyFs("binaryOnFullDisk", mountPoint.path());
        return;
    }
    // Inner run: `dir` is a 16 KiB tmpfs.
    const QString out = dir + QStringLiteral("/out.bin");
    const QByteArray old("an image saved before");
    QVERIFY(writeFile(out, old));
    fillFileSystem(dir + QStringLiteral("/filler"));
    // A failed check inside fillFileSystem returns only from that helper, so currentTestFailed()
    // is asked before going on.
    if (QTest::currentTestFailed())
        return;
    const Run r = run({QStringLiteral("convert"), QStringLiteral("v3.xml"), QStringLiteral("--to"),
                       QStringLiteral("KRC-200_v3"), QStringLiteral("-o"), out});
    QCOMPARE(r.exit, 3);
    QCOMPARE(readFile(out), old);
    // Only the filler and out.bin remain, and out.bin keeps its old content, so the failed write
    // left no partial or temporary file.
    QCOMPARE(entriesOf(dir), (QStringList{QStringLiteral("filler"), QStringLiteral("out.bin")}));
}

// Every command that reads a file fails with exit 3 when it is not there,
// naming it, before the device is asked.
void TestCli::missingInputs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("missing");
    // missing is the name the message must quote, and reason is the words that follow it.
    // folder.xml, made by the test body, is a folder, so its upload reports "is a folder".
    QTest::addColumn<QString>("reason");
    const QString none = QStringLiteral("does not exist");
    QTest::newRow("upload") << QStringList{"upload", "missing.xml"} << "missing.xml" << none;
    QTest::newRow("upload an image") << QStringList{"upload", "missing.bin"} << "missing.bin" << none;
    QTest::newRow("upload with conversion") << QStringList{"upload", "missing.xml", "--convert"} << "missing.xml" << none;
    QTest::newRow("upload a folder") << QStringList{"upload", "folder.xml"} << "folder.xml" << "is a folder";
    QTest::newRow("diff, first") << QStringList{"diff", "missing.xml", "v3.xml"} << "missing.xml" << none;
    QTest::newRow("diff, second") << QStringList{"diff", "v3.xml", "missing.xml"} << "missing.xml" << none;
    QTest::newRow("diff with the device") << QStringList{"diff", "--device", "missing.xml"} << "missing.xml" << none;
    QTest::newRow("convert") << QStringList{"convert", "missing.xml", "--to", "KRC-200_v4", "-o", "never.xml"}
                             << "missing.xml" << none;
    QTest::newRow("validate") << QStringList{"validate", "missing.xml"} << "missing.xml" << none;
    QTest::newRow("validate, one of two") << QStringList{"validate", "confxml/KRC-200_v3.xml", "missing.xml"}
                                          << "missing.xml" << none;
    QTest::newRow("firmware") << QStringList{"firmware", "missing.fw"} << "missing.fw" << none;
    QTest::newRow("password file") << QStringList{"password", "set", "--password-file", "missing.txt"} << "missing.txt"
                                   << none;
    QTest::newRow("file value") << QStringList{"upload", "v3.xml", "--set", "logo=@missing.raw"} << "missing.raw"
                                << none;
}

void TestCli::missingInputs()
{
    QFETCH(QStringList, args);
    QFETCH(QString, missing);
    QFETCH(QString, reason);
    // mkpath also succeeds when the folder exists, so every row can call it.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.xml")));
    DevSim sim(v3Device(m_v3Image));
    QVERIFY(sim.start());
    const Run r = run(QStringList{QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath()} + args);
    QCOMPARE(r.exit, 3);
    QCOMPARE(errorCode(r.json()), QStringLiteral("file"));
    const QString message = errorMessage(r.json());
    QVERIFY2(message.contains(QLatin1Char('\'') + missing + QStringLiteral("' ") + reason), qPrintable(message));
    // The empty simulator log shows each missing file was found before the device was opened.
    // never.xml must not appear from the convert row.
    QCOMPARE(sim.commands(), QByteArray());
    QVERIFY(!QFile::exists(path(QStringLiteral("never.xml"))));

    // The same in human form: the reason on standard error, nothing on standard output.
    const Run h = run(QStringList{QStringLiteral("-p"), sim.portPath()} + args);
    QCOMPARE(h.exit, 3);
    // The JSON message must appear word for word on standard error in human form.
    QVERIFY2(h.err.contains(message.toUtf8()), h.err.constData());
    QVERIFY(h.out.isEmpty());
}

// A firmware file that cannot be right is refused before the device is
// asked, with its name and the reason; one for other hardware once the
// device has named its own, before anything is sent.
void TestCli::firmwareFileErrors_data()
{
    QTest::addColumn<QString>("kind"); // what the file is
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("commands");
    QTest::newRow("missing") << "missing" << 3 << "does not exist" << QByteArray();
    QTest::newRow("a folder") << "folder" << 3 << "is not a file" << QByteArray();
    QTest::newRow("empty") << "empty" << 3 << "is empty" << QByteArray();
    QTest::newRow("shorter than header and CRC") << "short" << 3 << "shorter than" << QByteArray();
    QTest::newRow("larger than a device accepts") << "huge" << 3 << "larger than a device accepts" << QByteArray();
    QTest::newRow("bad CRC") << "damaged" << 3 << "CRC" << QByteArray();
    QTest::newRow("other hardware") << "other" << 7 << "for hardware 'KRC-100', not for" << QByteArray("I");
}

void TestCli::firmwareFileErrors()
{
    QFETCH(QString, kind);
    QFETCH(int, exit);
    QFETCH(QString, reason);
    QFETCH(QByteArray, commands);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("unit.fw"));
    const QByteArray image(300, '\x5a');
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(file));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(writeFile(file, QByteArray()));
    } else if (kind == QLatin1String("short")) {
        // A firmware file of an empty image, cut to its first 33 bytes, is shorter than header
        // plus CRC.
        QVERIFY(writeFile(file, makeFirmwareFile("KRC-200-HW2", QByteArray()).left(33)));
    } else if (kind == QLatin1String("huge")) {
        QVERIFY(writeFile(file, makeFirmwareFile("KRC-200-HW2", image)));
        // 64 * 1024 * 1024 + 1 is 67108865 bytes, one byte past 64 MiB. QFile::resize extends the
        // file with a hole.
        QVERIFY(QFile::resize(file, qint64(64) * 1024 * 1024 + 1)); // sparse: takes no room
    } else if (kind == QLatin1String("damaged")) {
        QByteArray damaged = makeFirmwareFile("KRC-200-HW2", image);
        // Writing a byte at offset 100 alters the contents, so the file's CRC no longer matches.
        damaged[100] = 'g';
        QVERIFY(writeFile(file, damaged));
    } else if (kind == QLatin1String("other")) {
        QVERIFY(writeFile(file, makeFirmwareFile("KRC-100", image)));
    }
    DevSim sim;
    QVERIFY(sim.start());
    const Run r = run({QStringLiteral("--json"), QStringLiteral("-p"), sim.portPath(), QStringLiteral("firmware"), file});
    QCOMPARE(r.exit, exit);
    // The file-fault rows (exit 3) carry code file, and the other-hardware row (exit 7) carries
    // incompatible.
    QCOMPARE(errorCode(r.json()), exit == 3 ? QStringLiteral("file") : QStringLiteral("incompatible"));
    const QString message = errorMessage(r.json());
    QVERIFY2(message.contains(QLatin1Char('\'') + file + QLatin1Char('\'')) && message.contains(reason),
             qPrintable(message));
    if (kind == QLatin1String("other"))
        QVERIFY2(message.contains(QStringLiteral("'KRC-200-HW2'")), qPrintable(message));
    QCOMPARE(sim.commands(), commands);
    // No firmware bytes reach the device in any row.
    QCOMPARE(sim.receivedFirmware(), QByteArray());
}

// An operation log that cannot be written stops the command before the
// device is asked; one that fails later fails the command that succeeded.
void TestCli::logFailures_data()
{
    QTest::addColumn<QString>("log"); // relative to the working folder, or absolute
    QTest::addColumn<QString>("port"); // empty: the simulated device
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("commands");
    // "no/such/ops.log" lies under a folder that does not exist. "confxml" is an existing folder
    // of the shared folder. The last row pairs the full log with a missing port: the port error is
    // reported, and no device is asked.
    QTest::newRow("in a missing folder") << "no/such/ops.log" << "" << 3 << "log" << QByteArray();
    QTest::newRow("a folder") << "confxml" << "" << 3 << "log" << QByteArray();
    // full.log: a node like /dev/full.
    QTest::newRow("full device") << "full.log" << "" << 3 << "log" << QByteArray("I");
    QTest::newRow("full device, failed command") << "full.log" << "/dev/korvana-none" << 5 << "port" << QByteArray();
}

void TestCli::logFailures()
{
    QFETCH(QString, log);
    QFETCH(QString, port);
    QFETCH(int, exit);
    QFETCH(QString, code);
    QFETCH(QByteArray, commands);
    // full.log is made once and stays in the shared folder for the second full-device row.
    if (log == QLatin1String("full.log") && !QFileInfo::exists(path(log)) && !makeFullDevice(path(log)))
        QSKIP("no full device here");
    DevSim sim;
    QVERIFY(sim.start());
    const Run r = run({QStringLiteral("--json"), QStringLiteral("--log"), log, QStringLiteral("-p"),
                       port.isEmpty() ? sim.portPath() : port, QStringLiteral("identify")});
    QCOMPARE(r.exit, exit);
    QCOMPARE(errorCode(r.json()), code);
    if (code == QLatin1String("log"))
        QVERIFY2(errorMessage(r.json()).contains(QLatin1Char('\'') + log + QLatin1Char('\'')), r.out.constData());
    QCOMPARE(sim.commands(), commands);
    // The log fails after the operation, so identify did run: the result still carries the device,
    // and the message says identify succeeded.
    if (commands == "I") {
        // It was done all the same, and says so.
        QCOMPARE(r.json().value(QStringLiteral("device")).toObject().value(QStringLiteral("serialNo")).toString(),
                 QStringLiteral("20417"));
        QVERIFY2(errorMessage(r.json()).contains(QStringLiteral("identify succeeded")), r.out.constData());
    }
    // The missing-folder row must not create the "no" folder on its way.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("no"))));
}

// COMMAND --help: the command's own usage, arguments and options.
void TestCli::commandHelp_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("notShown");
    // shown holds substrings required on standard output, and notShown holds forbidden ones.
    // global holds texts of the whole tool's help, which a command's help must leave out, as well
    // as options of other commands.
    const QStringList global{"Commands:", "Exit codes:"};
    QTest::newRow("list") << QStringList{"list", "--help"} << QStringList{"Usage: korvana-cli [options] list\n"} << global;
    QTest::newRow("identify") << QStringList{"identify", "-h"}
                              << QStringList{"Usage: korvana-cli [options] identify\n", "identification"} << global;
    QTest::newRow("download") << QStringList{"download", "--help"}
                              << QStringList{"Usage: korvana-cli [options] download [-o FILE]\n", "-o, --output <file>"}
                              << (global + QStringList{"--no-verify", "--to"});
    QTest::newRow("upload") << QStringList{"upload", "--help"}
                            << QStringList{"Usage: korvana-cli [options] upload FILE [--convert] [--no-verify] "
                                           "[--set NAME=VALUE]...\n",
                                           "  FILE ", "--convert", "--no-verify", "--set <name=value>"}
                            << (global + QStringList{"--output", "--generate"});
    // --help after a file argument still prints the upload help rather than running the upload.
    QTest::newRow("upload, help after the file") << QStringList{"upload", "v3.xml", "--help"}
                                                 << QStringList{"[options] upload FILE"} << global;
    QTest::newRow("firmware") << QStringList{"firmware", "--help"}
                              << QStringList{"Usage: korvana-cli [options] firmware FILE.fw\n", "  FILE.fw "}
                              << (global + QStringList{"--output"});
    QTest::newRow("password") << QStringList{"password", "--help"}
                              << QStringList{"Usage: korvana-cli [options] password get\n",
                                             "       korvana-cli [options] password set --generate | --password-file F\n",
                                             "--generate", "--password-file <file>"}
                              << (global + QStringList{"--set"});
    QTest::newRow("diff") << QStringList{"diff", "--help"}
                          << QStringList{"diff A B | diff --device FILE", "--device"} << (global + QStringList{"--to"});
    QTest::newRow("convert") << QStringList{"convert", "--help"}
                             << QStringList{"Usage: korvana-cli [options] convert IN --to ID -o OUT\n", "--to <id>",
                                            "-o, --output <file>", "  IN "}
                             << (global + QStringList{"--set", "--no-verify"});
    QTest::newRow("validate") << QStringList{"validate", "--help"}
                              << QStringList{"Usage: korvana-cli [options] validate FILE...\n"} << global;
    QTest::newRow("formats") << QStringList{"formats", "--help"}
                             << QStringList{"formats list | formats fetch ID", "  fetch ID "} << global;
    // The tool's own help lists commands and exit codes but not a command's usage line.
    QTest::newRow("the tool") << QStringList{"--help"}
                              << QStringList{"Commands:\n  list                          serial ports and our HID devices\n",
                                             "  upload FILE [--convert] [--no-verify] [--set NAME=VALUE]...\n"
                                             "                                write a configuration",
                                             "Exit codes:", "--password-file <file>"}
                              << QStringList{"Usage: korvana-cli [options] upload"};
}

void TestCli::commandHelp()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);
    const Run r = run(args);
    QCOMPARE(r.exit, 0);
    const QString text = QString::fromUtf8(r.out);
    for (const QString &s : shown)
        QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral("\nnot in\n") + text));
    for (const QString &s : notShown)
        QVERIFY2(!text.contains(s), qPrintable(s + QStringLiteral("\nin\n") + text));
    // Each command's help must name the tool's --help, where the remaining options are.
    if (args.first() != QLatin1String("--help"))
        QVERIFY2(text.contains(QStringLiteral("korvana-cli --help")), qPrintable(text)); // where the rest is
}

// Only a QCoreApplication is needed, since the tool and the simulated devices show no widgets.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
