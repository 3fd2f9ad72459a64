/*
 * Checks format description XML files by walking the elements itself and by running the library's
 * loaders for the format, the logic expressions and the tree, capturing their console lines as
 * messages. A Checker per file gathers Diagnostics: it parses the text, finds the Format and Tree
 * elements, checks the variables, builds the format, then checks and builds the tree. The walk
 * yields positioned messages; a loader's refusal is added only when the walk found no error at
 * that stage, so one fault is not reported twice. validateFiles sorts each file's diagnostics by
 * position and emits them as lines and as JSON.
 */
#include "validate.h"
#include "cli.h"

#include "confformat.h"
#include "console.h"
#include "conftree.h"
#include "logicexpr.h"
#include "output.h"
#include "xmlfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <functional>

namespace {

// line and column are 0 when there is no position, as for an unreadable file. Only entries with
// error set make a file invalid and count toward the failing exit; warnings do not.
struct Diagnostic
{
    int line = 0;
    int column = 0;
    bool error = true;
    QString message;
};

// The library's console lines of one call, instead of printing them.
QString captureConsole(const std::function<void()> &body)
{
    QStringList lines;
    // The handler is replaced only while body runs and reset with an empty one afterwards; lines
    // are trimmed, blank ones dropped, and the rest joined with "; ".
    setConsoleHandler([&lines](ConsoleStream, const QByteArray &text) {
        const QString line = QString::fromLocal8Bit(text).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    });
    body();
    setConsoleHandler({});
    return lines.join(QStringLiteral("; "));
}

bool isNumber(const QString &text, bool floating)
{
    // ok is set only when the whole text parses, so an empty attribute value is not a number.
    bool ok = false;
    if (floating)
        text.toFloat(&ok);
    else
        text.toInt(&ok, 10);
    return ok;
}

// Diagnostics are appended in the order found; the caller sorts them by position afterwards.
class Checker
{
public:
    std::vector<Diagnostic> diagnostics;

    void check(const QByteArray &text, const QString &expectedId);

private:
    void report(const QDomNode &node, bool error, const QString &message)
    {
        diagnostics.push_back(Diagnostic{node.lineNumber(), node.columnNumber(), error, message});
    }
    bool hasErrors() const
    {
        // Warnings do not count; only diagnostics marked as errors make this true.
        return std::any_of(diagnostics.begin(), diagnostics.end(), [](const Diagnostic &d) { return d.error; });
    }

    void checkVarList(const QDomElement &list, const QString &prefix, QSet<QString> &names);
    void checkAttributes(const QDomElement &e);
    void checkNumber(const QDomElement &e, const QString &attribute, bool floating);
    void checkSize(const QDomElement &e, int low, int high);
    void checkTree(const QDomElement &group, const ConfFormat &format, QSet<QString> &macros);
    void checkExpression(const QDomElement &e, const QString &attribute, const ConfFormat &format);
    void buildTree(const QDomElement &tree, ConfFormat &format, bool located);
};

void Checker::check(const QByteArray &text, const QString &expectedId)
{
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    // A parse failure is the only diagnostic, since nothing below can be checked without a
    // document.
    if (!parseXml(text, document, &error, &line, &column)) {
        diagnostics.push_back(Diagnostic{line, column, true, error});
        return;
    }
    const QDomElement root = document.documentElement();
    // A root without id reads as "noname", so it passes only in a file such as noname.xml.
    const QString id = root.attribute(QStringLiteral("id"), QStringLiteral("noname"));
    if (id != expectedId)
        report(root, true, QStringLiteral("the root's id '%1' must equal the file name's '%2'").arg(id, expectedId));

    QDomElement formatElement;
    QDomElement treeElement;
    // Only the first Format and the first Tree are used; a Tree met before any Format is reported
    // and not used, so "no Tree element" follows as well. Other child tags are skipped.
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("Format")) {
            if (!formatElement.isNull())
                report(child, true, QStringLiteral("a second Format element"));
            else
                formatElement = child;
        } else if (child.tagName() == QLatin1String("Tree")) {
            if (!treeElement.isNull())
                report(child, true, QStringLiteral("a second Tree element"));
            else if (formatElement.isNull())
                report(child, true, QStringLiteral("the Tree element comes before the Format element"));
            else
                treeElement = child;
        }
    }
    // Without a Format nothing else can be checked; a missing Tree is reported, but the format is
    // still checked.
    if (formatElement.isNull()) {
        report(root, true, QStringLiteral("no Format element"));
        return;
    }
    if (treeElement.isNull())
        report(root, true, QStringLiteral("no Tree element"));

    QSet<QString> names;
    checkVarList(formatElement, QString(), names);
    // Any error so far, including the id and element checks, counts as located and suppresses the
    // loader's refusal text.
    const bool formatLocated = hasErrors();
    std::unique_ptr<ConfFormat> format;
    const QString refusal = captureConsole([&] { format = ConfFormat::create(id, formatElement); });
    // The tree needs a built format, so a refused format ends the check; the generic message is
    // used when the loader printed nothing.
    if (!format) {
        if (!formatLocated)
            report(formatElement, true, refusal.isEmpty() ? QStringLiteral("the format is refused") : refusal);
        return;
    }
    // A format too large for the device is only a warning.
    if (format->size > ConfFormat::MaxDeviceDataSize)
        report(formatElement, false, QStringLiteral("the image of %1 bytes is larger than a device holds (%2 bytes)")
                                         .arg(format->imageSize()).arg(ConfFormat::MaxDeviceDataSize + 4));
    if (treeElement.isNull())
        return;
    // Only errors added by checkTree decide whether buildTree reports its own refusal; earlier
    // diagnostics do not.
    const size_t before = diagnostics.size();
    QSet<QString> macros;
    checkTree(treeElement, *format, macros);
    const bool treeLocated = std::any_of(diagnostics.begin() + qsizetype(before), diagnostics.end(),
                                         [](const Diagnostic &d) { return d.error; });
    buildTree(treeElement, *format, treeLocated);
}

// The attributes each type reads; anything else is ignored by the loader.
void Checker::checkAttributes(const QDomElement &e)
{
    // word and dword share byte's list, and name is allowed for every type; types missing from the
    // table, such as hhmm and ip, accept only name.
    static const QHash<QString, QStringList> known = {
        {QStringLiteral("bool"), {QStringLiteral("true"), QStringLiteral("false")}},
        {QStringLiteral("byte"), {QStringLiteral("suffix"), QStringLiteral("min"), QStringLiteral("max"), QStringLiteral("select")}},
        {QStringLiteral("float"), {QStringLiteral("format"), QStringLiteral("suffix"), QStringLiteral("min"), QStringLiteral("max")}},
        {QStringLiteral("string"), {QStringLiteral("size")}},
        {QStringLiteral("file"), {QStringLiteral("size")}},
        {QStringLiteral("pad"), {QStringLiteral("size")}},
    };
    QString tag = e.tagName();
    if (tag == QLatin1String("word") || tag == QLatin1String("dword"))
        tag = QStringLiteral("byte");
    const QStringList allowed = known.value(tag) << QStringLiteral("name");
    const QDomNamedNodeMap attributes = e.attributes();
    QStringList unknown;
    for (int i = 0; i < attributes.count(); ++i) {
        const QString name = attributes.item(i).nodeName();
        if (!allowed.contains(name))
            unknown.append(name);
    }
    // Sorting makes the warnings' order independent of the attribute map's order; the later stable
    // sort keeps it, since they share one position.
    unknown.sort();
    for (const QString &name : unknown)
        report(e, false, QStringLiteral("unknown attribute '%1' of %2 is ignored").arg(name, e.tagName()));
}

void Checker::checkNumber(const QDomElement &e, const QString &attribute, bool floating)
{
    // An absent attribute is fine; min="abc" is warned about because it reads as 0.
    if (e.hasAttribute(attribute) && !isNumber(e.attribute(attribute), floating))
        report(e, false, QStringLiteral("%1 '%2' is not a number and reads as 0").arg(attribute, e.attribute(attribute)));
}

void Checker::checkSize(const QDomElement &e, int low, int high)
{
    checkNumber(e, QStringLiteral("size"), false);
    // A size that is not a number reads as 0 and is then reported as clamped too: string
    // size="300" gives "size 300 is clamped to 255", file size="1" gives "clamped to 2".
    const int size = e.attribute(QStringLiteral("size")).toInt();
    if (size < low || size > high)
        report(e, false, QStringLiteral("size %1 is clamped to %2").arg(size).arg(qBound(low, size, high)));
}

void Checker::checkVarList(const QDomElement &list, const QString &prefix, QSet<QString> &names)
{
    // pad is handled before this list and needs no name.
    static const QStringList types = {QStringLiteral("bool"), QStringLiteral("byte"), QStringLiteral("word"),
                                      QStringLiteral("dword"), QStringLiteral("hhmm"), QStringLiteral("ip"),
                                      QStringLiteral("float"), QStringLiteral("string"), QStringLiteral("struct"),
                                      QStringLiteral("file")};
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("pad")) {
            checkAttributes(e);
            checkNumber(e, QStringLiteral("size"), false);
            // A pad without size reads as 0 and passes; only a negative size is an error.
            if (e.attribute(QStringLiteral("size")).toInt() < 0)
                report(e, true, QStringLiteral("negative pad size"));
            continue;
        }
        if (!types.contains(tag)) {
            report(e, true, QStringLiteral("unknown type '%1'").arg(tag));
            continue;
        }
        if (!e.hasAttribute(QStringLiteral("name"))) {
            report(e, true, QStringLiteral("%1 without a name").arg(tag));
            continue;
        }
        const QString name = e.attribute(QStringLiteral("name"));
        // Names are full paths: inside struct "net", an element named "ip[3]" expands to
        // "net.ip[0]", "net.ip[1]" and "net.ip[2]".
        QStringList full{prefix + name};
        const qsizetype bracket = name.indexOf(QLatin1Char('['));
        if (bracket >= 0) {
            bool ok = false;
            // The count is the text between '[' and the last character: "x[12]" gives mid(2, 5 - 1
            // - 2) = "12". Names without a trailing ']', and counts such as 0 or 101, are refused.
            const int count = name.mid(bracket + 1, name.size() - bracket - 2).toInt(&ok, 10);
            if (!name.endsWith(QLatin1Char(']')) || !ok || count < 1 || count > 100) {
                report(e, true, QStringLiteral("array '%1' needs a size of 1 to 100 in brackets").arg(name));
                continue;
            }
            full.clear();
            for (int i = 0; i < count; ++i)
                full.append(prefix + name.left(bracket) + QStringLiteral("[%1]").arg(i));
        }
        // Only the first duplicate name is reported, and the element's remaining names are not
        // inserted; checking of the element goes on.
        for (const QString &n : full) {
            if (names.contains(n)) {
                report(e, true, QStringLiteral("duplicate variable '%1'").arg(n));
                break;
            }
            names.insert(n);
        }
        // Members are checked once per expanded name, so a struct s[2] with member a yields s[0].a
        // and s[1].a. A struct's own attributes are not checked.
        if (tag == QLatin1String("struct")) {
            for (const QString &n : full)
                checkVarList(e, n + QLatin1Char('.'), names);
            continue;
        }
        checkAttributes(e);
        const bool floating = tag == QLatin1String("float");
        checkNumber(e, QStringLiteral("min"), floating);
        checkNumber(e, QStringLiteral("max"), floating);
        if (floating && e.hasAttribute(QStringLiteral("format"))) {
            checkNumber(e, QStringLiteral("format"), false);
            const int digits = e.attribute(QStringLiteral("format")).toInt();
            // float format digits are kept within 0 to 30; for example format="40" is reported as
            // clamped to 30.
            if (digits < 0 || digits > 30)
                report(e, false, QStringLiteral("format %1 is clamped to %2").arg(digits).arg(qBound(0, digits, 30)));
        }
        // string and file require a size: 1 to 255 for string, 2 to 10240 for file.
        if (tag == QLatin1String("string") || tag == QLatin1String("file")) {
            if (!e.hasAttribute(QStringLiteral("size")))
                report(e, true, QStringLiteral("%1 '%2' without a size").arg(tag, name));
            else if (tag == QLatin1String("string"))
                checkSize(e, 1, 255);
            else
                checkSize(e, 2, 10240);
        }
    }
}

void Checker::checkExpression(const QDomElement &e, const QString &attribute, const ConfFormat &format)
{
    const QString text = e.attribute(attribute);
    // An absent or empty expression attribute is not checked.
    if (text.isEmpty())
        return;
    std::unique_ptr<LogicExpr> expr;
    captureConsole([&] { expr = LogicExpr::create(text); });
    // The compiler's console text is discarded; a failure is only a warning because the loader
    // then ignores the expression.
    if (!expr) {
        report(e, false, QStringLiteral("%1 expression '%2' does not compile and is ignored").arg(attribute, text));
        return;
    }
    // Each variable the expression reads must exist in the format, else a warning is added.
    for (const QString &name : expr->varNames()) {
        if (!format.varByName(name))
            report(e, false, QStringLiteral("%1 expression reads '%2', which the format does not have").arg(attribute, name));
    }
}

void Checker::checkTree(const QDomElement &group, const ConfFormat &format, QSet<QString> &macros)
{
    for (QDomElement e = group.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        // macros is passed by reference through the recursion, so a Def counts for every use that
        // comes after it in document order, including uses in later groups.
        if (tag == QLatin1String("Def")) {
            macros.insert(e.attribute(QStringLiteral("template")));
            continue;
        }
        if (e.hasAttribute(QStringLiteral("template"))) {
            // Its content is the macro's, checked by building the tree.
            if (!macros.contains(e.attribute(QStringLiteral("template"))))
                report(e, true, QStringLiteral("macro '%1' is not defined before its use").arg(e.attribute(QStringLiteral("template"))));
            continue;
        }
        // Tags other than Def, Group, Var or a macro use are skipped.
        if (tag != QLatin1String("Group") && tag != QLatin1String("Var"))
            continue;
        checkExpression(e, QStringLiteral("enabled"), format);
        checkExpression(e, QStringLiteral("visible"), format);
        if (tag == QLatin1String("Group")) {
            checkTree(e, format, macros);
        } else if (!e.hasAttribute(QStringLiteral("var"))) {
            report(e, true, QStringLiteral("Var without a 'var' attribute"));
        } else if (format.varId(e.attribute(QStringLiteral("var"))) < 0) {
            report(e, true, QStringLiteral("variable '%1' not found in the format").arg(e.attribute(QStringLiteral("var"))));
        }
    }
}

// The tree as the window builds it. When that fails where the element walk
// found nothing, the fault is in a macro's expansion: each use of a macro is
// built alone (with the tree's definitions) to name the one at fault.
void Checker::buildTree(const QDomElement &tree, ConfFormat &format, bool located)
{
    QString refusal;
    bool built = false;
    {
        // The build takes the definitions' template attributes away: it
        // works on a copy.
        ConfTree widget;
        const QDomElement copy = tree.cloneNode(true).toElement();
        refusal = captureConsole([&] { built = widget.buildGroup(copy, &format) != nullptr; });
    }
    // The build's refusal is reported only when it failed and checkTree found no error of its own.
    if (built || located)
        return;
    QList<QDomElement> defs;
    QList<QDomElement> uses;
    // Definitions and uses are gathered from the tree and nested Groups, without descending into a
    // Def or a use; every definition is then offered to every use, whatever their order.
    std::function<void(const QDomElement &)> collect = [&](const QDomElement &group) {
        for (QDomElement e = group.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() == QLatin1String("Def"))
                defs.append(e);
            else if (e.hasAttribute(QStringLiteral("template")))
                uses.append(e);
            else if (e.tagName() == QLatin1String("Group"))
                collect(e);
        }
    };
    collect(tree);
    // The first use whose build fails alone is reported with its console text, and the search
    // stops there.
    for (const QDomElement &use : uses) {
        QDomDocument alone;
        QDomElement root = alone.createElement(QStringLiteral("Tree"));
        alone.appendChild(root);
        for (const QDomElement &def : defs)
            root.appendChild(alone.importNode(def, true));
        root.appendChild(alone.importNode(use, true));
        ConfTree widget;
        bool ok = false;
        const QString why = captureConsole([&] { ok = widget.buildGroup(root, &format) != nullptr; });
        if (!ok) {
            report(use, true, QStringLiteral("in macro '%1': %2").arg(use.attribute(QStringLiteral("template")), why));
            return;
        }
    }
    // When every use builds alone, the whole tree's refusal is reported on the Tree element.
    report(tree, true, refusal.isEmpty() ? QStringLiteral("the tree is refused") : refusal);
}

} // namespace

Outcome validateFiles(const QStringList &files, Output &out)
{
    // Every file is checked for readability before any is validated; one unreadable file fails the
    // whole run.
    if (files.isEmpty())
        return Outcome::fail(ExitUsage, QStringLiteral("usage"), QStringLiteral("validate takes one or more files."));
    for (const QString &fileName : files) {
        const QString problem = unreadableFile(fileName);
        if (!problem.isEmpty())
            return Outcome::fail(ExitFile, QStringLiteral("file"), problem);
    }
    QJsonArray results;
    int errors = 0;
    for (const QString &fileName : files) {
        Checker checker;
        QFile file(fileName);
        // A file that cannot be opened now, or exceeds MaxXmlSize, becomes a single error at
        // position 0:0.
        if (!file.open(QIODevice::ReadOnly) || file.size() > MaxXmlSize)
            checker.diagnostics.push_back(Diagnostic{0, 0, true, QStringLiteral("can't read the file")});
        else
            checker.check(file.readAll(), QFileInfo(fileName).completeBaseName());
        // The stable sort keeps the found order for equal positions; entries at 0:0 come first.
        std::stable_sort(checker.diagnostics.begin(), checker.diagnostics.end(),
                         [](const Diagnostic &a, const Diagnostic &b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
        QJsonArray list;
        bool valid = true;
        for (const Diagnostic &d : checker.diagnostics) {
            const QString severity = d.error ? QStringLiteral("error") : QStringLiteral("warning");
            valid = valid && !d.error;
            errors += d.error ? 1 : 0;
            // In JSON mode out.line drops this text, and only the JSON list carries the
            // diagnostic.
            out.line(QStringLiteral("%1:%2:%3: %4: %5").arg(fileName).arg(d.line).arg(d.column).arg(severity, d.message));
            list.append(QJsonObject{{QStringLiteral("line"), d.line},
                                    {QStringLiteral("column"), d.column},
                                    {QStringLiteral("severity"), severity},
                                    {QStringLiteral("message"), d.message}});
        }
        results.append(QJsonObject{{QStringLiteral("file"), fileName},
                                   {QStringLiteral("valid"), valid},
                                   {QStringLiteral("diagnostics"), list}});
    }
    out.result.insert(QStringLiteral("files"), results);
    // Warnings alone still give success; any error returns ExitDiffers, whose message finish does
    // not print in human mode.
    if (errors == 0)
        return Outcome::ok();
    return Outcome::fail(ExitDiffers, QStringLiteral("invalid"),
                         QStringLiteral("%1 error(s) in the format descriptions.").arg(errors));
}
