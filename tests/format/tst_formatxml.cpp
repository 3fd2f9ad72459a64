/*
 * Tests how a configuration format built by makeFormat turns its variables into an XML document
 * and reads them back, both in memory through toXml and fromXml and on disk through save, load,
 * loadXmlFile and readXmlFile. The checks cover value texts, float formatting, id checks, backup
 * rotation on save, falling back to the .bak copy on load, documents refused by xmlPreCheck before
 * parsing, and how strings are cut and encoded. Each slot builds a fresh format, fills or edits
 * its vars, and compares the results and the text printed to stderr, which OutputCapture collects
 * until finish. Files go in the member temporary folder m_dir, which every slot shares. Permission
 * cases fork a child that drops to Nobody, and lockedFolderOnFullDisk hands its own name to
 * runOnTinyFs so that an inner run works on a small file system.
 */
#include "confformat.h"
#include "consolecapture.h"
#include "formattestutil.h"
#include "tinyfs.h"
#include "xmlfile.h"

#include <QDirIterator>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Declares one variable of each kind the tests use, with a few duplicates: four floats, two ips,
// two strings of different sizes, a struct array of two whose members are named like st[1].m, and
// two file variables of sizes 300 and 10.
const char *const AllTypes =
    "<bool name='b'/><byte name='by'/><word name='w'/><dword name='d'/><byte name='sel' select='x|y|z'/>"
    "<hhmm name='t'/><ip name='ip1'/><ip name='ip2'/>"
    "<float name='f1'/><float name='f2'/><float name='f3'/><float name='f4'/>"
    "<string name='s' size='5'/><string name='u' size='20'/>"
    "<struct name='st[2]'><word name='m'/></struct>"
    "<file name='blob' size='300'/><file name='empty' size='10'/>";

// Returns the marker "<missing>" when the file cannot be opened, so a comparison with expected
// content fails visibly instead of matching an empty array.
QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeAll(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    // Truncates any existing content and succeeds only if every byte of `bytes` was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString valueOf(const QDomDocument &doc, const QString &name)
{
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("Var")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Var")))
        if (e.attribute(QStringLiteral("name")) == name)
            return e.attribute(QStringLiteral("value"));
    return QStringLiteral("<none>");
}

// Root ignores file permissions, so a test of them runs its part in a child
// process of this user.
constexpr uid_t Nobody = 65534;

// Runs `work` in a child process that dropped to Nobody after changing to
// `dir` (which Nobody may be unable to reach by its full path); returns the
// child's exit status, 100 when it could not become Nobody, -1 on failure.
int runAsNobody(const QByteArray &dir, const std::function<int()> &work)
{
    // Flushes stdio buffers before forking, so that output still pending in the parent is not
    // copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The order matters: chdir runs while still privileged, and the supplementary groups and
        // the gid are dropped before the uid, because after setresuid the process may no longer
        // change them. Any failure exits with 100.
        if ((!dir.isEmpty() && ::chdir(dir.constData()) != 0) || ::setgroups(0, nullptr) != 0
            || ::setresgid(Nobody, Nobody, Nobody) != 0 || ::setresuid(Nobody, Nobody, Nobody) != 0)
            ::_exit(100);
        // The return value of `work` becomes the exit status, so only its low 8 bits reach the
        // parent. _exit does not flush stdio, hence the explicit flush that lets the child's
        // messages reach the captured stderr.
        const int status = work();
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    // Retries a wait interrupted by a signal; any other failure returns -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child killed by a signal gives -1, the same as a failed fork or wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QStringList entries(const QString &dir)
{
    // Includes hidden entries, so a hidden file left behind by a save still changes the listing.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// An element with `count` attributes, a0="" a1="" ...
QByteArray crowded(const QByteArray &tag, int count, const QByteArray &first = QByteArray())
{
    // `first` is inserted right after the tag name, so it must begin with a space. For example,
    // crowded("r", 2) gives <r a0="" a1=""/>.
    QByteArray text = "<" + tag + first;
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "=\"\"";
    return text + "/>";
}

// What the process has read so far through read() and its kin.
qint64 bytesRead()
{
    // Reads the Linux per-process I/O counters, in which rchar counts bytes passed through
    // read-like system calls, whether or not they came from disk.
    const QByteArray io = readAll(QStringLiteral("/proc/self/io"));
    const int at = io.indexOf("rchar:");
    // Takes the text between "rchar:" and the end of that line. For example, "rchar: 12345\n"
    // gives " 12345", which trims to 12345. A missing field gives -1.
    return at < 0 ? -1 : io.mid(at + 6, io.indexOf('\n', at) - at - 6).trimmed().toLongLong();
}

QByteArray allBytes()
{
    // Each byte value from 0 to 255 once, in order, so that binary data has to survive base64 with
    // no byte lost or changed.
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

void fill(ConfFormat &f)
{
    // Sets values near the limits of their types: 200 lies above the signed byte range, and 65535
    // is the largest word.
    f.vars["b"]->value = 1;
    f.vars["by"]->value = 200;
    f.vars["w"]->value = 65535;
    f.vars["d"]->value = -123456;
    f.vars["sel"]->value = 2;
    f.vars["t"]->value = 600;
    f.vars["ip1"]->value = 167880896;  // 192.168.1.10
    // A value with the top bit set is stored as a negative int, and valueTexts expects the text to
    // keep that sign.
    f.vars["ip2"]->value = -939524086; // 10.0.0.200
    f.vars["f1"]->fvalue = 0.1f;
    // Has seven significant digits, one more than the six the written text keeps, so roundTrip
    // reads it back as 1234570.
    f.vars["f2"]->fvalue = 1234567.0f;
    f.vars["f3"]->fvalue = 1e-05f;
    f.vars["f4"]->fvalue = 100000.0f;
    f.vars["s"]->text = QStringLiteral("a<&\"");
    f.vars["u"]->text = QString::fromUtf8("\xd0\x9f\xd1\x80 'x'\n\ty");
    // Only the second struct member is set, so st[0].m keeps its initial value.
    f.vars["st[1].m"]->value = 7;
    // The blob gets 256 bytes, fewer than its declared size of 300, and dataLength records that
    // count. The "empty" file variable is left untouched.
    f.vars["blob"]->data = allBytes();
    f.vars["blob"]->dataLength = 256;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a _data twin once per row that the
// twin adds.
class TestFormatXml : public QObject
{
    Q_OBJECT

private slots:
    void valueTexts();
    void floatTexts_data();
    void floatTexts();
    void roundTrip();
    void fileOnDisk();
    void fromXmlRules();
    void fromXmlRefuses();
    void backupRotation();
    void damagedFileReadsBackup();
    void loadReport_data();
    void loadReport();
    void saveFailures();
    void failedRotationChangesNothing();
    void foldersAreNotReplaced_data();
    void foldersAreNotReplaced();
    void lockedFolderOnFullDisk();
    void savedPermissions();
    void preCheck_data();
    void preCheck();
    void refusedFileFallsBack_data();
    void refusedFileFallsBack();
    void oversizeFileIsNotRead();
    void readMessages();
    void stringsKeepWholeCharacters_data();
    void stringsKeepWholeCharacters();
    void stringsInTheEncoding_data();
    void stringsInTheEncoding();

private:
    // One temporary folder for the whole run. Slots reuse file names in it, so a slot that needs a
    // clean start, such as loadReport, removes the old files itself.
    QTemporaryDir m_dir;
};

void TestFormatXml::valueTexts()
{
    // makeFormat may return null, and QVERIFY then ends the slot before the pointer is used.
    auto f = makeFormat(QLatin1String(AllTypes));
    QVERIFY(f);
    fill(*f);
    const QDomDocument doc = f->toXml();
    // Both the doctype and the root element are named Configuration, and the id comes from the
    // format; the default here is "test".
    QCOMPARE(doc.doctype().name(), QStringLiteral("Configuration"));
    QCOMPARE(doc.documentElement().tagName(), QStringLiteral("Configuration"));
    QCOMPARE(doc.documentElement().attribute(QStringLiteral("id")), QStringLiteral("test"));

    QCOMPARE(valueOf(doc, "by"), QStringLiteral("200"));
    QCOMPARE(valueOf(doc, "t"), QStringLiteral("600"));
    QCOMPARE(valueOf(doc, "ip1"), QStringLiteral("167880896"));
    QCOMPARE(valueOf(doc, "ip2"), QStringLiteral("-939524086"));
    // The expected float texts follow the rules of printf's %g with six digits: 1234567 becomes
    // 1.23457e+06, 1e-05 keeps the exponent form because its exponent is below -4, and 100000
    // stays fixed because its exponent 5 is below 6.
    QCOMPARE(valueOf(doc, "f1"), QStringLiteral("0.1"));
    QCOMPARE(valueOf(doc, "f2"), QStringLiteral("1.23457e+06"));
    QCOMPARE(valueOf(doc, "f3"), QStringLiteral("1e-05"));
    QCOMPARE(valueOf(doc, "f4"), QStringLiteral("100000"));
    // File data is written as base64 of its bytes.
    QCOMPARE(valueOf(doc, "blob"), QString::fromLatin1(allBytes().toBase64()));
    // A file variable with no data is still written as a Var, with an empty value.
    QCOMPARE(valueOf(doc, "empty"), QString());
    // Structure records are not written; their members are.
    QCOMPARE(valueOf(doc, "st[0]"), QStringLiteral("<none>"));
    QCOMPARE(valueOf(doc, "st[1].m"), QStringLiteral("7"));
}

void TestFormatXml::floatTexts_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    // The rows check that the sign survives even where the value is zero or in exponent form.
    QTest::newRow("zero") << 0.0f << "0";
    QTest::newRow("negative zero") << -0.0f << "-0";
    QTest::newRow("negative") << -2.5f << "-2.5";
    QTest::newRow("small negative") << -1e-05f << "-1e-05";
    QTest::newRow("large negative") << -1234570.0f << "-1.23457e+06";
}

// The text of a float, and the value read back from it, sign included.
void TestFormatXml::floatTexts()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    auto f = makeFormat(QStringLiteral("<float name='f'/>"));
    QVERIFY(f);
    // Checks the text first, then the value read back from the saved file.
    f->vars["f"]->fvalue = value;
    QCOMPARE(valueOf(f->toXml(), "f"), text);

    const QString name = m_dir.filePath(QStringLiteral("float.xml"));
    QVERIFY(f->save(name));
    // Overwrites the value before loading, so a load that left the variable alone would fail the
    // comparison.
    f->vars["f"]->fvalue = 7.0f;
    QVERIFY(f->load(name));
    QCOMPARE(f->vars["f"]->fvalue, value);
    // -0.0f compares equal to 0.0f, so only the sign bit shows whether negative zero came back.
    QCOMPARE(std::signbit(f->vars["f"]->fvalue), std::signbit(value));
}

// Every type survives a save and a load unchanged.
void TestFormatXml::roundTrip()
{
    auto f = makeFormat(QLatin1String(AllTypes));
    QVERIFY(f);
    fill(*f);
    const QString name = m_dir.filePath(QStringLiteral("round.xml"));
    QVERIFY(f->save(name));

    auto g = makeFormat(QLatin1String(AllTypes));
    QVERIFY(g);
    QVERIFY(g->load(name));
    // Walks every variable of the saved format, struct members included, and requires the loaded
    // format to hold the same name with the same fields.
    for (const ConfVar *v : std::as_const(f->vars)) {
        const ConfVar *w = g->vars.value(v->name);
        QVERIFY(w);
        QCOMPARE(w->value, v->value);
        QCOMPARE(w->text, v->text);
        QCOMPARE(w->data, v->data);
        QCOMPARE(w->dataLength, v->dataLength);
        if (v->name != QLatin1String("f2")) // 1.23457e+06 carries 6 digits only
            QCOMPARE(w->fvalue, v->fvalue);
    }
    // The value read back is the six-digit rounding of 1234567.
    QCOMPARE(g->vars["f2"]->fvalue, 1234570.0f);
    QCOMPARE(g->vars["by"]->value, 200); // only the binary image makes it -56
}

void TestFormatXml::fileOnDisk()
{
    auto f = makeFormat(QStringLiteral("<byte name='a'/><string name='s' size='10'/>"));
    QVERIFY(f);
    // The two UTF-8 bytes of e-acute.
    f->vars["s"]->text = QString::fromUtf8("\xc3\xa9");
    const QString name = m_dir.filePath(QStringLiteral("disk.xml"));
    QVERIFY(f->save(name));

    const QByteArray text = readAll(name);
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), 6); // four lines, each ended by a line feed, and the empty rest
    QCOMPARE(lines[0], QByteArray("<!DOCTYPE Configuration>"));
    QCOMPARE(lines[1], QByteArray("<Configuration id=\"test\">"));
    // Checks attributes with contains rather than the exact line, leaving their order open.
    QVERIFY(lines[2].startsWith("<Var ") && lines[2].contains("name=\"a\"") && lines[2].contains("value=\"0\""));
    QVERIFY(lines[3].contains("value=\"\xc3\xa9\"")); // UTF-8
    QCOMPARE(lines[4], QByteArray("</Configuration>"));
    QVERIFY(lines[5].isEmpty());
    // The file must use bare line feeds and must not start with a UTF-8 byte order mark.
    QVERIFY(!text.contains('\r'));
    QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
}

void TestFormatXml::fromXmlRules()
{
    auto f = makeFormat(QLatin1String(AllTypes));
    QVERIFY(f);
    fill(*f);

    // This document carries another format's id, unknown and repeated names, Vars without values,
    // a bad number, oversize values and an element that is not a Var.
    QDomDocument doc;
    QVERIFY(doc.setContent(QStringLiteral(
        "<Configuration id='other'>"
        "<Var name='nosuch' value='1'/>"
        "<Var name='b'/>"            // no value: zero by type
        "<Var name='f1'/>"
        "<Var name='u'/>"
        "<Var name='blob'/>"
        "<Var name='w' value='junk'/>"
        "<Var name='d' value='5'/><Var name='d' value='6'/>" // the later one wins
        "<Var name='s' value='0123456789'/>"
        "<Var name='empty' value='%1'/>"
        "<Var name='st[0]' value='9'/>"
        "<Other name='t' value='1'/>"
        "</Configuration>").arg(QString::fromLatin1(QByteArray("0123456789abc").toBase64()))));

    // With the id check on, the foreign id refuses the whole document and no variable changes; the
    // check below shows d still holding its old value.
    QVERIFY(!f->fromXml(doc, true)); // another format's id
    QCOMPARE(f->vars["d"]->value, -123456);
    // Without the id check, the same document is applied, and the unknown name nosuch is ignored.
    QVERIFY(f->fromXml(doc, false));

    QCOMPARE(f->vars["b"]->value, 0);
    QCOMPARE(f->vars["f1"]->fvalue, 0.0f);
    // A Var without a value empties a string and clears a file variable's data and length alike.
    QVERIFY(f->vars["u"]->text.isEmpty());
    QCOMPARE(f->vars["blob"]->dataLength, 0);
    QVERIFY(f->vars["blob"]->data.isEmpty());
    // Text that is not a number reads as 0.
    QCOMPARE(f->vars["w"]->value, 0);
    QCOMPARE(f->vars["d"]->value, 6);
    QCOMPARE(f->vars["s"]->text, QStringLiteral("0123"));         // size 5 keeps four characters
    // The value decodes to 13 bytes, "0123456789abc", of which 8 are kept for a file variable of
    // size 10.
    QCOMPARE(f->vars["empty"]->data, QByteArray("01234567"));     // the image holds size - 2 bytes
    QCOMPARE(f->vars["empty"]->dataLength, 8);
    QCOMPARE(f->vars["t"]->value, 600);                           // not a Var element
    QCOMPARE(f->vars["by"]->value, 200);                          // not named
}

void TestFormatXml::fromXmlRefuses()
{
    auto f = makeFormat(QStringLiteral("<byte name='a'/>"));
    QVERIFY(f);
    f->vars["a"]->value = 3;
    QDomDocument doc;
    // The root must be named Configuration; any other name is refused even with the id check off.
    QVERIFY(doc.setContent(QStringLiteral("<Config id='test'><Var name='a' value='1'/></Config>")));
    QVERIFY(!f->fromXml(doc, false));
    QVERIFY(doc.setContent(QStringLiteral("<Configuration><Var name='a' value='1'/></Configuration>")));
    QVERIFY(!f->fromXml(doc, true)); // no id is not this format's id
    // Neither refused document touched the variable.
    QCOMPARE(f->vars["a"]->value, 3);

    // load checks the id too.
    auto other = makeFormat(QStringLiteral("<byte name='a'/>"), QString(), QStringLiteral("other"));
    const QString name = m_dir.filePath(QStringLiteral("other.xml"));
    QVERIFY(other->save(name));
    // load refuses a file of another id and leaves the values as they were.
    QVERIFY(!f->load(name));
    QCOMPARE(f->vars["a"]->value, 3);
}

void TestFormatXml::backupRotation()
{
    auto f = makeFormat(QStringLiteral("<byte name='a'/>"));
    QVERIFY(f);
    const QString name = m_dir.filePath(QStringLiteral("rot.xml"));
    f->vars["a"]->value = 1;
    QVERIFY(f->save(name));
    QVERIFY(!QFile::exists(name + ".bak")); // a new name gets no backup copy
    const QByteArray first = readAll(name);

    f->vars["a"]->value = 2;
    QVERIFY(f->save(name));
    // The second save moves the previous file to the .bak name before writing the new one.
    QCOMPARE(readAll(name + ".bak"), first);
    QVERIFY(readAll(name).contains("value=\"2\""));

    f->vars["a"]->value = 3;
    QVERIFY(f->save(name));
    // A third save replaces the .bak copy with the second version, so only one earlier version is
    // kept.
    QVERIFY(readAll(name + ".bak").contains("value=\"2\""));
    QVERIFY(readAll(name).contains("value=\"3\""));
}

void TestFormatXml::damagedFileReadsBackup()
{
    auto f = makeFormat(QStringLiteral("<byte name='a'/>"));
    QVERIFY(f);
    const QString name = m_dir.filePath(QStringLiteral("damaged.xml"));
    f->vars["a"]->value = 42;
    // Two saves leave 42 in the .bak copy and 43 in the file, and then the file is cut off inside
    // its first Var.
    QVERIFY(f->save(name));
    f->vars["a"]->value = 43;
    QVERIFY(f->save(name));
    QVERIFY(writeAll(name, "<!DOCTYPE Configuration>\n<Configuration id=\"test\">\n<Var na"));

    f->vars["a"]->value = 0;
    OutputCapture err(STDERR_FILENO);
    const bool loaded = f->load(name);
    const QByteArray printed = err.finish();
    QVERIFY(loaded);
    // 42 and not 43 shows that the values came from the backup copy.
    QCOMPARE(f->vars["a"]->value, 42);
    QVERIFY2(printed.startsWith("Parse error for file '" + QFile::encodeName(name) + "': "), printed.constData());
    QVERIFY(printed.contains(". At line 3, column "));
}

void TestFormatXml::loadReport_data()
{
    QTest::addColumn<QByteArray>("file");   // empty: absent
    QTest::addColumn<QByteArray>("backup"); // empty: absent
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("fromBackup");
    QTest::addColumn<QString>("why"); // part of the reason (or of the damage, from the backup)

    // A complete document with a = 9, used both as the file and as the backup.
    const QByteArray sound = "<!DOCTYPE Configuration>\n<Configuration id=\"test\">\n<Var name=\"a\" value=\"9\"/>\n</Configuration>\n";
    const QByteArray damaged = "<!DOCTYPE Configuration>\n<Configuration id=\"test\">\n<Var na";
    // A readable file is used as it is, so the damaged backup is never read and nothing about it
    // is reported.
    QTest::newRow("sound file") << sound << damaged << true << false << QString();
    QTest::newRow("damaged, sound backup") << damaged << sound << true << true << "line 3, column";
    // The missing file's reason carries the system's error text.
    QTest::newRow("missing, sound backup") << QByteArray() << sound << true << true << "No such file or directory";
    QTest::newRow("damaged, no backup") << damaged << QByteArray() << false << false << "line 3, column";
    // When both copies are damaged, the load fails, and the reason describes the file itself.
    QTest::newRow("damaged, damaged backup") << damaged << damaged << false << false << "line 3, column";
    QTest::newRow("nothing") << QByteArray() << QByteArray() << false << false << "No such file or directory";
}

// Whether the backup copy stood in, and why the file itself could not be
// read, reach the caller and not just the console.
void TestFormatXml::loadReport()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, backup);
    QFETCH(bool, ok);
    QFETCH(bool, fromBackup);
    QFETCH(QString, why);
    const QString name = m_dir.filePath(QStringLiteral("report.xml"));
    // Removes what earlier rows left in the shared folder, so that an empty column really means no
    // file.
    QFile::remove(name);
    QFile::remove(name + QStringLiteral(".bak"));
    if (!file.isEmpty())
        QVERIFY(writeAll(name, file));
    if (!backup.isEmpty())
        QVERIFY(writeAll(name + QStringLiteral(".bak"), backup));

    OutputCapture err(STDERR_FILENO);
    // Starts with the opposite of the expected result, so a call that never sets `loaded` fails
    // the comparison.
    bool loaded = !ok;
    LoadReport report;
    const QDomDocument doc = loadXmlFile(name, &loaded, &report);
    err.finish();
    QCOMPARE(loaded, ok);
    QCOMPARE(report.fromBackup, fromBackup);
    QCOMPARE(valueOf(doc, "a"), ok ? QStringLiteral("9") : QStringLiteral("<none>"));
    // When the backup stood in, the file's problem goes into damage and reason stays empty;
    // otherwise reason holds it.
    const QString shown = fromBackup ? report.damage : report.reason;
    QCOMPARE(shown.isEmpty(), why.isEmpty());
    if (!why.isEmpty())
        QVERIFY2(shown.startsWith(name + QLatin1Char(' ')) && shown.contains(why), qPrintable(shown));
    QCOMPARE(report.reason.isEmpty(), ok);
    if (!fromBackup)
        QVERIFY(report.damage.isEmpty());
}

void TestFormatXml::saveFailures()
{
    // A string of size 200, so that 150 characters later make a document larger than the 100-byte
    // limit set below.
    auto f = makeFormat(QStringLiteral("<string name='s' size='200'/>"));
    QVERIFY(f);

    // No such folder: nothing can be opened.
    const QString missing = m_dir.filePath(QStringLiteral("no/such/dir/x.xml"));
    OutputCapture err(STDERR_FILENO);
    QString reason;
    const bool saved = f->save(missing, &reason);
    QCOMPARE(err.finish(), "Can't open file '" + QFile::encodeName(missing) + "' for writing\n");
    QVERIFY(!saved);
    // The reason returned to the caller begins with the path, apart from the line printed to
    // stderr.
    QVERIFY2(reason.startsWith(missing + QStringLiteral(" could not be written: ")), qPrintable(reason));

    // A write that cannot complete is reported, and the previous content
    // stays under the file's own name.
    const QString name = m_dir.filePath(QStringLiteral("full.xml"));
    f->vars["s"]->text = QStringLiteral("old");
    QVERIFY(f->save(name));
    const QByteArray previous = readAll(name);
    f->vars["s"]->text = QString(150, QLatin1Char('n'));

    struct rlimit saved_limit;
    // RLIMIT_FSIZE caps the size any file write may reach. Going past it raises SIGXFSZ, which by
    // default ends the process, so the signal is ignored and the write fails with an error
    // instead.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_limit;
    small.rlim_cur = 100; // smaller than the new document
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    OutputCapture err2(STDERR_FILENO);
    const bool written = f->save(name, &reason);
    const QByteArray printed = err2.finish();
    // Restores the limit and the handler before any check, so that a failing QVERIFY cannot leave
    // them in place for the later slots.
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QCOMPARE(printed, "Can't write file '" + QFile::encodeName(name) + "'\n");
    QVERIFY2(reason.startsWith(name + QStringLiteral(" could not be written: ")), qPrintable(reason));
    // A failed save leaves the earlier content readable under the file's own name, both as bytes
    // and through load.
    QCOMPARE(readAll(name), previous);
    QVERIFY(f->load(name));
    QCOMPARE(f->vars["s"]->text, QStringLiteral("old"));
}

// A save that cannot keep the previous file as the backup copy changes
// nothing and says so.
void TestFormatXml::failedRotationChangesNothing()
{
    auto f = makeFormat(QStringLiteral("<byte name='a'/>"));
    QVERIFY(f);
    const QString dir = m_dir.filePath(QStringLiteral("rotation"));
    const QString name = dir + QStringLiteral("/r.xml");
    // Makes r.xml.bak a folder that is not empty, so that renaming the saved file onto that name
    // must fail.
    QVERIFY(QDir().mkpath(name + QStringLiteral(".bak/inside"))); // no file can take this name
    f->vars["a"]->value = 1;
    // The first save succeeds because the name is new and nothing has to be moved to the backup
    // name.
    QVERIFY(f->save(name));
    const QByteArray previous = readAll(name);
    const QStringList before = entries(dir);

    f->vars["a"]->value = 2;
    OutputCapture err(STDERR_FILENO);
    const bool saved = f->save(name);
    const QByteArray printed = err.finish();
    QVERIFY(!saved);
    const QByteArray n = QFile::encodeName(name);
    // The rename failure is reported with both names.
    QCOMPARE(printed, "Can't rename file '" + n + "' to '" + n + ".bak'\n");
    QCOMPARE(readAll(name), previous);
    QVERIFY(QFileInfo(name + QStringLiteral(".bak/inside")).isDir());
    QCOMPARE(entries(dir), before); // no temporary file left behind
}

// A folder under the file's name or its backup name, or a link to one, is
// never moved or replaced: the save fails and every name keeps what it had.
void TestFormatXml::foldersAreNotReplaced_data()
{
    QTest::addColumn<QString>("name");   // what the name is: "folder", "link" (to a folder), "file" or "none"
    QTest::addColumn<QString>("backup"); // the same for name + ".bak"
    QTest::addColumn<QByteArray>("message");
    // %1 is replaced by the encoded path of the file in the slot.
    const QByteArray open = "Can't open file '%1' for writing\n";
    const QByteArray rename = "Can't rename file '%1' to '%1.bak'\n";
    // Rows in which the file's own name is not a plain file fail at open; rows in which only the
    // backup name is taken fail at the rename.
    QTest::newRow("folder") << "folder" << "none" << open;
    QTest::newRow("folder over an empty backup folder") << "folder" << "empty folder" << open;
    QTest::newRow("link to a folder") << "link" << "none" << open;
    QTest::newRow("backup is a link to a folder") << "file" << "link" << rename;
    QTest::newRow("backup is an empty folder") << "file" << "empty folder" << rename;
}

void TestFormatXml::foldersAreNotReplaced()
{
    QFETCH(QString, name);
    QFETCH(QString, backup);
    QFETCH(QByteArray, message);
    auto f = makeFormat(QStringLiteral("<byte name='a'/>"));
    QVERIFY(f);
    // Each row gets its own temporary folder, so that the snapshot sees only this row's names.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    // A folder with content, which the "link" kinds point to.
    QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    const QString file = dir.filePath(QStringLiteral("d.xml"));
    // Creates one kind of entry at `path`: "folder" gets a child so that it is not empty, "empty
    // folder" gets none, and "none" creates nothing and reports success.
    auto make = [&](const QString &kind, const QString &path) {
        if (kind == QLatin1String("folder"))
            return QDir().mkpath(path + QStringLiteral("/kept"));
        if (kind == QLatin1String("empty folder"))
            return QDir().mkdir(path);
        if (kind == QLatin1String("link"))
            return QFile::link(target, path);
        if (kind == QLatin1String("file"))
            return writeAll(path, "old");
        return true;
    };
    QVERIFY(make(name, file));
    QVERIFY(make(backup, file + QStringLiteral(".bak")));
    auto snapshot = [&]() {
        QStringList all;
        // Lists every entry below the folder recursively. Links are shown with their targets, and
        // their targets are not followed, because FollowSymlinks is not given.
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // A trailing slash marks folders, and the sorted list compares equal only if nothing
            // was moved, replaced, created or retargeted.
            all << info.filePath() + (info.isSymLink() ? QStringLiteral(" -> ") + info.symLinkTarget() : QString())
                       + (info.isDir() ? QStringLiteral("/") : QString());
        }
        all.sort();
        return all;
    };
    const QStringList before = snapshot();

    OutputCapture err(STDERR_FILENO);
    const bool saved = f->save(file);
    const QByteArray printed = err.finish();
    QVERIFY(!saved);
    QCOMPARE(printed, QByteArray(message).replace("%1", QFile::encodeName(file)));
    QCOMPARE(snapshot(), before);
    // Where the name held a plain file, its bytes are also unchanged.
    if (name == QLatin1String("file"))
        QCOMPARE(readAll(file), QByteArray("old"));
}

// A file that may be written in a folder where no file may be created, on a
// full disk: the save fails and the file keeps its content.
void TestFormatXml::lockedFolderOnFullDisk()
{
    const QString dir = fullFsDir();
    // An empty fullFsDir means the outer run, which has no small file system yet.
    if (dir.isEmpty()) {
        // Probes whether a child can drop to Nobody at all; runAsNobody gives 100 when it cannot
        // and -1 when forking fails, and either one skips the slot.
        if (runAsNobody(QByteArray(), []() { return 0; }) != 0)
            QSKIP("cannot run a child process as an unprivileged user here");
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        runOnTinyFs("lockedFolderOnFullDisk", mountPoint.path());
        return;
    }
    // Inner run, as root: `dir` is a 16 KiB tmpfs.
    auto f = makeFormat(QStringLiteral("<string name='s[40]' size='200'/>"));
    QVERIFY(f);
    const QString locked = dir + QStringLiteral("/locked");
    QVERIFY(QDir().mkdir(locked));
    const QString name = locked + QStringLiteral("/config.xml");
    f->vars["s[0]"]->text = QStringLiteral("old");
    QVERIFY(f->save(name));
    const QByteArray previous = readAll(name);
    // Gives the file to Nobody, so that the child may write to the file but not, as it checks
    // itself, create anything in the folder.
    QCOMPARE(::chown(QFile::encodeName(name).constData(), Nobody, Nobody), 0);
    // fillFileSystem reports its failures through Qt Test, hence the check that follows it.
    fillFileSystem(dir + QStringLiteral("/filler"));
    if (QTest::currentTestFailed())
        return;

    // Larger than a page of the file system, so that truncating the file
    // would make room for a part of it only.
    for (int i = 0; i < 40; ++i)
        f->vars[QStringLiteral("s[%1]").arg(i)]->text = QString(150, QLatin1Char('n'));
    OutputCapture err(STDERR_FILENO);
    // The child changes into the locked folder while still privileged and then uses only the
    // relative name.
    const int status = runAsNobody(QFile::encodeName(locked), [&f]() {
        // Status 2 marks a setup in which the file is not writable or the folder is, and the
        // QCOMPARE against 0 fails on it, as it does on 1 for a save that succeeded.
        if (::access("config.xml", W_OK) != 0 || ::access(".", W_OK) == 0)
            return 2; // not the situation to test
        return f->save(QStringLiteral("config.xml")) ? 1 : 0;
    });
    const QByteArray printed = err.finish();
    QCOMPARE(status, 0);
    // The message shows the relative name the child passed to save.
    QCOMPARE(printed, QByteArray("Can't open file 'config.xml' for writing\n"));
    QCOMPARE(readAll(name), previous);
    // The folder still holds only the file, with no backup copy or other leftover.
    QCOMPARE(entries(locked), QStringList{QStringLiteral("config.xml")});
}

// A replaced file keeps its permissions; a new one gets those of any file
// the program creates.
void TestFormatXml::savedPermissions()
{
    auto f = makeFormat(QStringLiteral("<byte name='a'/>"));
    QVERIFY(f);
    const QString name = m_dir.filePath(QStringLiteral("perm.xml"));
    const QString plain = m_dir.filePath(QStringLiteral("plain"));
    // A plain file written by the test shows the permissions any new file gets under the current
    // umask.
    QVERIFY(writeAll(plain, "x"));
    QVERIFY(f->save(name));
    QCOMPARE(QFile::permissions(name), QFile::permissions(plain));

    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    // QFile::permissions also reports the bits for the current user, which mirror the owner bits,
    // so only the owner, group and other bits are compared.
    const QFile::Permissions mask = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(name, own));
    QVERIFY(f->save(name));
    QCOMPARE(QFile::permissions(name) & mask, own);
}

void TestFormatXml::preCheck_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");

    // One entity of 4000 characters referenced 25000 times would expand to 100,000,000 characters.
    // The row expects a refusal because the document declares entities at all.
    QByteArray bomb = "<!DOCTYPE Configuration [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>\n<Configuration>";
    for (int i = 0; i < 25000; ++i)
        bomb += "&e;";
    bomb += "</Configuration>";

    const QByteArray deep = QByteArray("<a>").repeated(40000) + QByteArray("</a>").repeated(40000);

    QTest::newRow("plain doctype") << QByteArray("<!DOCTYPE Configuration>\n<Configuration id=\"x\"><Var/></Configuration>\n")
                                   << true << QString();
    // An attribute with an undeclared namespace prefix is still accepted.
    QTest::newRow("declaration") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a:b=\"1\"/>") << true << QString();
    // 256 levels of nesting pass and 257 are refused.
    QTest::newRow("256 levels") << QByteArray("<a>").repeated(256) + QByteArray("</a>").repeated(256) << true << QString();
    QTest::newRow("entity bomb") << bomb << false << "entity declarations are not allowed";
    QTest::newRow("parameter entity") << QByteArray("<!DOCTYPE r [<!ENTITY % p \"x\">]><r/>") << false
                                      << "entity declarations are not allowed";
    QTest::newRow("257 levels") << QByteArray("<a>").repeated(257) + QByteArray("</a>").repeated(257) << false
                                << "elements nested deeper than 256 levels";
    QTest::newRow("40000 levels") << deep << false << "elements nested deeper than 256 levels";
    // MaxXmlSize spaces plus the seven bytes of the two tags place the document just over the
    // bound.
    QTest::newRow("too large") << QByteArray("<r>") + QByteArray(MaxXmlSize, ' ') + QByteArray("</r>") << false
                               << QStringLiteral("document larger than %1 bytes").arg(MaxXmlSize);

    // Attributes: the parser's own check is quadratic in them, so a crowded
    // element must be refused before it gets there, whatever hides it.
    const QString crowdedError = QStringLiteral("element with more than %1 attributes").arg(MaxXmlElementAttributes);
    QTest::newRow("attributes at the bound") << crowded("r", MaxXmlElementAttributes) << true << QString();
    QTest::newRow("attributes over the bound") << crowded("r", MaxXmlElementAttributes + 1) << false << crowdedError;
    QTest::newRow("20000 attributes") << "<r>" + crowded("a", 20000) + "</r>" << false << crowdedError;
    // The value of q holds a double quote inside single quotes, and the value of x holds '>'
    // inside double quotes. A counter has to follow the quoting to reach the attributes after
    // them, and the two extra attributes make the total one over the bound.
    QTest::newRow("attributes behind quotes and '>' in values")
        << crowded("r", MaxXmlElementAttributes - 1, " q='\"' x=\">\"") << false << crowdedError;
    // '=' characters in a comment, an instruction, text or a CDATA section must not count as
    // attributes.
    QTest::newRow("'=' outside tags is no attribute")
        << "<r><!-- " + QByteArray(1000, '=') + " --><?pi " + QByteArray(1000, '=') + "?>" + QByteArray(1000, '=')
               + "<![CDATA[" + QByteArray(1000, '=') + "]]></r>"
        << true << QString();
    // UTF-16LE with a byte order mark, so attributes have to be counted in the decoded text and
    // not in the raw bytes.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("attributes in UTF-16")
        << QByteArray(utf16(QString::fromLatin1(crowded("r", MaxXmlElementAttributes + 1)))) << false << crowdedError;
    // The declaration is in ASCII and the element after it in the IBM037 code page, where '=' and
    // quotes have other byte values, so the check has to follow the declared encoding.
    QStringEncoder ebcdic("IBM037");
    QTest::newRow("attributes in a declared encoding")
        << "<?xml version='1.0' encoding='IBM037'?>" + QByteArray(ebcdic(QString::fromLatin1(crowded("r", 300)))) << false
        << crowdedError;
    const QByteArray wide = QByteArray(QStringEncoder(QStringConverter::Utf16LE)(
        QString::fromLatin1(crowded("r", MaxXmlElementAttributes + 1))));
    QTest::newRow("attributes after a declared UTF-16, off by a byte")
        << "<?xml version='1.0' encoding='UTF-16LE'?> " + wide << false << crowdedError;
    // Declares UTF-16 but continues in single bytes, and the crowded element must still be
    // refused.
    QTest::newRow("attributes in bytes after a declared UTF-16")
        << "<?xml version='1.0' encoding='UTF-16'?>" + crowded("r", MaxXmlElementAttributes + 1) << false
        << crowdedError;
    // Byte 0xE9 alone is not valid UTF-8, so this row passes only if the declared Latin-1 is
    // honoured.
    QTest::newRow("declared Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r x=\"\xE9\"/>") << true << QString();

    // Bounds on what the whole document may hold.
    QTest::newRow("elements at the bound")
        << "<r>" + QByteArray("<a/>").repeated(MaxXmlNodes - 1) + "</r>" << true << QString();
    QTest::newRow("too many elements")
        << "<r>" + QByteArray("<a/>").repeated(MaxXmlNodes) + "</r>" << false
        << QStringLiteral("more than %1 elements, comments and instructions").arg(MaxXmlNodes);
    // Comments count toward the same bound as elements.
    QTest::newRow("too many comments")
        << "<r>" + QByteArray("<!---->").repeated(MaxXmlNodes) + "</r>" << false
        << QStringLiteral("more than %1 elements, comments and instructions").arg(MaxXmlNodes);
    // (MaxXmlAttributes / MaxXmlElementAttributes + 1) elements, each at the per-element bound,
    // exceed the bound for the whole document while no single element breaks its own.
    QTest::newRow("too many attributes")
        << "<r>" + crowded("a", MaxXmlElementAttributes).repeated(MaxXmlAttributes / MaxXmlElementAttributes + 1)
               + "</r>"
        << false << QStringLiteral("more than %1 attributes in the document").arg(MaxXmlAttributes);
    // An empty expected error means only that some error text is set, not which one.
    QTest::newRow("not well formed") << QByteArray("<r><s></r>") << false << QString();
    QTest::newRow("empty") << QByteArray() << false << QString();
}

void TestFormatXml::preCheck()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QFETCH(QString, error);

    QString err;
    // Starts the position at -1, so the check below shows that a refusal set it.
    int line = -1;
    int column = -1;
    QCOMPARE(xmlPreCheck(text, &err, &line, &column), accepted);
    QDomDocument doc;
    // parseXml must give the same verdict as xmlPreCheck alone, and a refused parse leaves the
    // document null.
    QCOMPARE(parseXml(text, doc, &err, &line, &column), accepted);
    QCOMPARE(doc.isNull(), !accepted);
    if (!accepted) {
        QVERIFY(!err.isEmpty());
        // A refusal always comes with a position, which may be 0, 0 as for the size bound.
        QVERIFY(line >= 0 && column >= 0);
        if (!error.isEmpty())
            QCOMPARE(err, error);
    }
}

// A refused file takes the normal failure path, backup copy included.
void TestFormatXml::refusedFileFallsBack_data()
{
    QTest::addColumn<QByteArray>("text"); // empty: a sparse file over the size bound
    QTest::addColumn<QString>("message"); // pattern of the message

    QByteArray bomb = "<!DOCTYPE Configuration [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>\n<Configuration id=\"test\">";
    for (int i = 0; i < 25000; ++i)
        bomb += "&e;";
    bomb += "</Configuration>";
    // The messages are regular expressions, so periods are escaped and \d+ stands for any column.
    QTest::newRow("entities") << bomb << "entity declarations are not allowed\\. At line 1, column \\d+";
    QTest::newRow("crowded element")
        << "<Configuration id=\"test\">\n" + crowded("Var", 100000) + "</Configuration>"
        << QStringLiteral("element with more than %1 attributes\\. At line 2, column 1").arg(MaxXmlElementAttributes);
    QTest::newRow("oversized") << QByteArray()
                               << QStringLiteral("document larger than %1 bytes\\. At line 0, column 0").arg(MaxXmlSize);
}

void TestFormatXml::refusedFileFallsBack()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);

    const QString name = m_dir.filePath(QStringLiteral("bomb.xml"));
    // An empty text asks for a sparse file one byte over MaxXmlSize, made by resize without
    // writing any data.
    if (text.isEmpty()) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.resize(MaxXmlSize + 1));
    } else {
        QVERIFY(writeAll(name, text));
    }
    // A complete backup holding a = 9, which the load is expected to fall back on.
    QVERIFY(writeAll(name + ".bak", "<!DOCTYPE Configuration>\n<Configuration id=\"test\">\n<Var name=\"a\" value=\"9\"/>\n</Configuration>\n"));

    OutputCapture err(STDERR_FILENO);
    bool ok = false;
    const QDomDocument doc = loadXmlFile(name, &ok);
    const QByteArray printed = err.finish();
    QVERIFY2(ok, printed.constData());
    // The whole captured output must be exactly this one line, which ends with a period and a line
    // feed; nothing is printed about the backup that was read.
    const QRegularExpression line(QStringLiteral("^Parse error for file '(.*)': ") + message + QStringLiteral("\\.\n$"));
    const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(printed));
    QVERIFY2(m.hasMatch(), printed.constData());
    // The quoted path in the message is the full path of the refused file.
    QCOMPARE(m.captured(1), name);
    QCOMPARE(valueOf(doc, "a"), QStringLiteral("9"));
}

// A file over the size bound is refused from its size: none of it is read.
void TestFormatXml::oversizeFileIsNotRead()
{
    const QString name = m_dir.filePath(QStringLiteral("huge.xml"));
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write("<Configuration id=\"test\">") > 0);
        QVERIFY(file.resize(64 * MaxXmlSize)); // sparse: takes no room on disk
    }
    // rchar covers every read the process makes between the two samples, not only those from this
    // file.
    const qint64 before = bytesRead();
    QVERIFY(before >= 0);
    OutputCapture err(STDERR_FILENO);
    bool ok = true;
    const QDomDocument doc = readXmlFile(name, &ok);
    const QByteArray printed = err.finish();
    QVERIFY(!ok);
    QVERIFY(doc.isNull());
    QCOMPARE(printed, "Parse error for file '" + QFile::encodeName(name) + "': document larger than "
                          + QByteArray::number(MaxXmlSize) + " bytes. At line 0, column 0.\n");
    QVERIFY2(bytesRead() - before < 65536, qPrintable(QString::number(bytesRead() - before)));
}

void TestFormatXml::readMessages()
{
    const QString name = m_dir.filePath(QStringLiteral("absent.xml"));
    OutputCapture err(STDERR_FILENO);
    bool ok = true;
    // With neither the file nor its .bak copy present, one open failure is printed for each, file
    // first.
    const QDomDocument doc = loadXmlFile(name, &ok);
    const QByteArray printed = err.finish();
    QVERIFY(!ok);
    QVERIFY(doc.isNull());
    const QByteArray n = QFile::encodeName(name);
    QCOMPARE(printed, "Can't open file '" + n + "' for reading\nCan't open file '" + n + ".bak' for reading\n");

    OutputCapture err2(STDERR_FILENO);
    (void)readXmlFile(m_dir.path(), &ok); // a folder is no XML file
    err2.finish();
    QVERIFY(!ok);
}

void TestFormatXml::stringsKeepWholeCharacters_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text"); // what a string of size 5 holds

    // U+1F600 is one character but two UTF-16 units in a QString.
    const QString pair = QString::fromUtf8("\U0001F600");
    QTest::newRow("fits") << "0123" << "0123";
    QTest::newRow("cut") << "012345" << "0123";
    // "012" plus the pair makes five units; keeping four would split the pair, so only "012"
    // remains.
    QTest::newRow("pair across the cut") << "012" + pair << "012";
    // "01" plus the pair makes exactly four units, which fit, so only the x is cut.
    QTest::newRow("pair before the cut") << "01" + pair + "x" << "01" + pair;
    // Three pairs make six units, of which two whole pairs, four units, are kept.
    QTest::newRow("pairs only") << pair + pair + pair << pair + pair;
}

void TestFormatXml::stringsKeepWholeCharacters()
{
    QFETCH(QString, value);
    QFETCH(QString, text);

    auto f = makeFormat(QLatin1String(AllTypes));
    QVERIFY(f);
    QDomDocument doc;
    // A document built in memory with no id, applied with the id check off.
    QDomElement root = doc.createElement(QStringLiteral("Configuration"));
    doc.appendChild(root);
    QDomElement var = doc.createElement(QStringLiteral("Var"));
    var.setAttribute(QStringLiteral("name"), QStringLiteral("s"));
    var.setAttribute(QStringLiteral("value"), value);
    root.appendChild(var);
    QVERIFY(f->fromXml(doc, false));
    QCOMPARE(f->vars["s"]->text, text);
}

void TestFormatXml::stringsInTheEncoding_data()
{
    QTest::addColumn<QString>("encoding"); // empty: the default
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");     // what a string of size 8 holds
    QTest::addColumn<QString>("lacking");  // the characters its encoding cannot hold

    const QString e5 = QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"); // five e-acute
    // Four Cyrillic letters.
    const QString cyr = QString::fromUtf8("\xd0\x9f\xd1\x83\xd1\x81\xd0\xba");
    const QString snow = QString::fromUtf8("\u2603");
    const QString check = QString::fromUtf8("\u2713");
    QTest::newRow("cp1251 holds cyrillic") << "" << cyr << cyr << "";
    QTest::newRow("cp1251 lacks a character") << "" << "Snow " + snow << "Snow " + snow << snow;
    // Each character that cannot be encoded is named once, in the order it first appears, although
    // the check mark occurs twice.
    QTest::newRow("each character named once") << "" << check + snow + check + "x" << check + snow + check + "x"
                                               << check + snow;
    // Eight characters, of which a string of size 8 keeps seven. The snowman is cut off before
    // encoding and so is not reported.
    QTest::newRow("lacking character behind the cut") << "" << "1234567" + snow << "1234567" << "";
    // Each e-acute takes two bytes in UTF-8: three take six bytes and fit, while a fourth would
    // reach eight, past the seven kept in the row above.
    QTest::newRow("utf-8 cut keeps whole characters") << "UTF-8" << e5 << e5.left(3) << "";
    // The snowman and the check mark take three bytes each, six in all, which fit in UTF-8.
    QTest::newRow("utf-8 holds them") << "UTF-8" << snow + check << snow + check << "";
}

// A value read from a file keeps what its encoding cannot hold, so that the
// caller can name it, instead of turning it into '?' on the way to the image.
void TestFormatXml::stringsInTheEncoding()
{
    QFETCH(QString, encoding);
    QFETCH(QString, value);
    QFETCH(QString, text);
    QFETCH(QString, lacking);

    // The second argument of makeFormat adds text such as encoding='UTF-8' to the format's
    // declaration; an empty one leaves the format's default.
    auto f = makeFormat(QStringLiteral("<string name='a' size='8'/><string name='s' size='8'/>"),
                        encoding.isEmpty() ? QString() : QStringLiteral("encoding='%1'").arg(encoding));
    QVERIFY(f);
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("Configuration"));
    doc.appendChild(root);
    // The variable a gets a plain value, so any report must single out s alone.
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("s")}) {
        QDomElement var = doc.createElement(QStringLiteral("Var"));
        var.setAttribute(QStringLiteral("name"), name);
        var.setAttribute(QStringLiteral("value"), name == QLatin1String("s") ? value : QStringLiteral("plain"));
        root.appendChild(var);
    }
    QVERIFY(f->fromXml(doc, false));
    QCOMPARE(f->vars["s"]->text, text);
    // unencodableValues is expected to list one entry per variable, with the characters its
    // encoding cannot hold.
    const QList<UnencodableValue> found = f->unencodableValues();
    QCOMPARE(found.size(), lacking.isEmpty() ? 0 : 1);
    if (!lacking.isEmpty()) {
        QCOMPARE(found.first().name, QStringLiteral("s"));
        QCOMPARE(found.first().characters, lacking);
    }
}

// Creates a QCoreApplication with no GUI and runs every slot; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestFormatXml)
#include "tst_formatxml.moc"
