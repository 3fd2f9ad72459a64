/*
 * Tests ConfTree::buildGroup, which turns a Tree element into a detached QMyTreeWidgetItem subtree
 * bound to a ConfFormat. Groups nest, Var binds a variable, Desc adds description paragraphs, and
 * Def records a macro that template attributes fill through %name% placeholders. The build rows
 * compare a compact dump of the result with the exact stdout and the start of stderr, and a
 * rejected tree yields a null root. Other tests check descriptions, check that expansion matches
 * filling and parsing the macro text by hand, and check that the widget keeps its macro table
 * across builds.
 */
#include "conftree.h"

#include "consolecapture.h"

#include "xmlfile.h"

#include <QtTest>

namespace {

// relay1 and relay2 are structs, so their members are addressed as relay1.mode and relay2.enabled.
const char formatXml[] =
    "<Format>"
    "<byte name='a'/><byte name='b'/><byte name='mode'/>"
    "<struct name='relay1'><byte name='mode'/><bool name='enabled'/></struct>"
    "<struct name='relay2'><byte name='mode'/><bool name='enabled'/></struct>"
    "</Format>";

// A compact picture of a subtree: labels, bound variables, expressions and
// expand requests, so that a table row can state the whole expected shape.
QString dump(const QTreeWidgetItem *item, const ConfFormat &format)
{
    // Items that are not QMyTreeWidgetItem contribute only their label.
    const auto *own = dynamic_cast<const QMyTreeWidgetItem *>(item);
    QString text = item->text(0);
    if (own && own->isVariable())
        text += '=' + format.varName(own->varId());
    if (own && own->enabledExpr)
        text += "[e:" + own->enabledExpr->text() + ']';
    if (own && own->visibleExpr)
        text += "[v:" + own->visibleExpr->text() + ']';
    if (own && own->expandRequested)
        text += '+';
    // Items typed below VarTypeBase are containers and always get braces, "{}" when empty.
    // Variable items never do, as in "a=a".
    if (item->type() < QMyTreeWidgetItem::VarTypeBase) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << dump(item->child(i), format);
        text += '{' + children.join(',') + '}';
    }
    return text;
}

QDomElement parse(QDomDocument &doc, const QString &xml)
{
    // The document is reset first. A parse failure returns a null element, which the callers
    // verify against.
    doc = QDomDocument();
    if (!doc.setContent(xml))
        return QDomElement();
    return doc.documentElement();
}

// p0='0' p1='1' ... as the attributes of a macro use.
QString parameters(int count)
{
    // For example, parameters(2) gives " p0='0' p1='1'".
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString(" p%1='%1'").arg(i);
    return text;
}

// Builds a self-referencing macro chain: level k is a group holding `fan`
// copies of level k-1; level 0 is a group with a paragraph of `text`.
QString fanOut(int levels, int fan, int textSize)
{
    // Level 0 is used fan^levels times. fanOut(5, 10, 1) gives 100000 uses of l0, and fanOut(6,
    // 10, 1000) gives a million copies of a 1000-character paragraph.
    QString xml = "<Tree>";
    xml += "<Def template='l0'><Desc>" + QString(textSize, 'x') + "</Desc></Def>";
    for (int k = 1; k <= levels; ++k) {
        xml += QString("<Def template='l%1'>").arg(k);
        for (int i = 0; i < fan; ++i)
            xml += QString("<Group template='l%1'/>").arg(k - 1);
        xml += "</Def>";
    }
    xml += QString("<Group template='l%1'/></Tree>").arg(levels);
    return xml;
}

} // namespace

class TestTreeBuild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void build_data();
    void build();
    void descriptions();
    void expansionsAsParsed_data();
    void expansionsAsParsed();
    void macroTableSurvivesFailure();
    void macroDefinitionsOutliveDocuments();

private:
    std::unique_ptr<ConfFormat> m_format;
};

void TestTreeBuild::initTestCase()
{
    QDomDocument doc;
    QVERIFY(doc.setContent(QByteArray(formatXml)));
    m_format = ConfFormat::create(QStringLiteral("t"), doc.documentElement());
    QVERIFY(m_format);
}

void TestTreeBuild::build_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("shape");  // empty: rejected
    QTest::addColumn<QString>("out");    // standard output, exactly
    QTest::addColumn<QString>("err");    // start of standard error

    // A single %n% appears in the variable, the label and the visible expression, so one parameter
    // fills all three.
    const QString relayDef =
        "<Def template='relay' var='relay%n%.mode' name='Relay %n% mode' visible='relay%n%.enabled'/>";

    // A missing name becomes "Unnamed". A Var without a name is labelled with its variable name.
    QTest::newRow("defaults") << "<Tree><Group/><Var var='a'/></Tree>" << "Unnamed{Unnamed{},a=a}" << "" << "";
    QTest::newRow("labels and expressions")
        << "<Tree name='Root' enabled='mode'><Group name='G' visible='!a' expand='yes'>"
           "<Var var='b' name='B' enabled='a = 1' visible='b'/></Group></Tree>"
        << "Root[e:mode]{G[v:!a]+{B=b[e:a = 1][v:b]}}" << "" << "";
    // Only the exact values 'yes' and 'true' request expansion. 'True' and '1' do not.
    QTest::newRow("expand is case-sensitive")
        << "<Tree expand='true'><Group expand='True'/><Group expand='yes'/><Group expand='1'/></Tree>"
        << "Unnamed+{Unnamed{},Unnamed+{},Unnamed{}}" << "" << "";
    QTest::newRow("other elements and text ignored")
        << "<Tree>text<Other var='zz'/><!-- c --><Var var='a'/></Tree>" << "Unnamed{a=a}" << "" << "";
    // A bad expression is reported on stdout and dropped, but the item is still built, and the
    // build succeeds.
    QTest::newRow("bad expression keeps the item")
        << "<Tree><Group name='G' enabled='a -'><Var var='a' visible='()'/></Group></Tree>"
        << "Unnamed{G{a=a}}" << "LogicExpr: parse error 'a -'\nLogicExpr: parse error '()'\n" << "";
    QTest::newRow("template var")
        << "<Tree>" + relayDef + "<Var template='relay' n='2'/></Tree>"
        << "Unnamed{Relay 2 mode=relay2.mode[v:relay2.enabled]}" << "" << "";
    QTest::newRow("template group with children")
        << "<Tree><Def template='g' name='Relay %n%'><Var var='relay%n%.mode' name='Mode'/>"
           "<Var var='relay%n%.enabled'/></Def><Group template='g' n='1'/><Group template='g' n='2'/></Tree>"
        << "Unnamed{Relay 1{Mode=relay1.mode,relay1.enabled=relay1.enabled},"
           "Relay 2{Mode=relay2.mode,relay2.enabled=relay2.enabled}}" << "" << "";
    QTest::newRow("nested templates")
        << "<Tree>" + relayDef + "<Def template='g' name='G%n%'><Var template='relay' n='%n%'/></Def>"
           "<Group template='g' n='1'/></Tree>"
        << "Unnamed{G1{Relay 1 mode=relay1.mode[v:relay1.enabled]}}" << "" << "";
    // A redefinition affects only later uses: the first use keeps a, the second gets b.
    QTest::newRow("later definition replaces")
        << "<Tree><Def template='m' var='a'/><Var template='m'/><Def template='m' var='b'/><Var template='m'/></Tree>"
        << "Unnamed{a=a,b=b}" << "" << "";
    // A Def inside a group stays defined after the group ends, so macros are not scoped.
    QTest::newRow("definition inside a group stays")
        << "<Tree><Group name='G'><Def template='m' var='b'/></Group><Var template='m'/></Tree>"
        << "Unnamed{G{},b=b}" << "" << "";
    // A Desc built from a template adds no child item.
    QTest::newRow("desc from template") << "<Tree><Def template='d'>x</Def><Desc template='d'/></Tree>"
                                        << "Unnamed{}" << "" << "";

    // Values are inserted in one pass. q's value '%p%' is kept literally as the label instead of
    // being filled with p.
    QTest::newRow("value holding a placeholder is not filled again")
        << "<Tree><Def template='m' var='%p%' name='%q%'/><Var template='m' p='a' q='%p%'/></Tree>"
        << "Unnamed{%p%=a}" << "" << "";
    // In '50%%n%%%' the placeholder %n% starts at the second percent sign, so n = 5 gives "50%" +
    // "5" + "%%".
    QTest::newRow("percent signs around a placeholder")
        << "<Tree><Def template='m' var='a' name='50%%n%%%'/><Var template='m' n='5'/></Tree>"
        << "Unnamed{50%5%%=a}" << "" << "";
    // 127 parameters are accepted and 128 reject the whole tree. The last one, p126, is still
    // filled.
    QTest::newRow("parameters at the bound")
        << "<Tree><Def template='m' var='a' name='%p0%%p126%'/><Var template='m'" + parameters(127) + "/></Tree>"
        << "Unnamed{0126=a}" << "" << "";
    QTest::newRow("too many parameters")
        << "<Tree><Def template='m' var='a'/><Var template='m'" + parameters(128) + "/></Tree>" << ""
        << "Macro 'm' used with more than 127 parameters\n" << "";

    // Macros are looked up as the elements are read, so a use before its Def fails.
    QTest::newRow("macro used before definition")
        << "<Tree><Var template='m'/><Def template='m' var='a'/></Tree>" << "" << "Macro 'm' not found !\n" << "";
    // A value is inserted raw into the macro text, so a lone < or & makes the filled text
    // unparsable. This is reported on stderr with the macro's name.
    QTest::newRow("parameter with <")
        << "<Tree>" + relayDef + "<Var template='relay' n='&lt;'/></Tree>" << ""
        << "" << "Parse error for macro relay: ";
    QTest::newRow("parameter with &")
        << "<Tree>" + relayDef + "<Var template='relay' n='&amp;'/></Tree>" << ""
        << "" << "Parse error for macro relay: ";
    // An unused placeholder stays in the text, and the variable lookup then fails on it.
    QTest::newRow("placeholder left in place")
        << "<Tree>" + relayDef + "<Var template='relay' m='2'/></Tree>" << ""
        << "Variable 'relay%n%.mode' not found\n" << "";
    QTest::newRow("var without var")
        << "<Tree><Group><Var name='x'/></Group></Tree>" << "" << "No 'var' attribute\n" << "";
    QTest::newRow("unknown variable")
        << "<Tree><Var var='a'/><Group><Var var='zz'/></Group></Tree>" << "" << "Variable 'zz' not found\n" << "";
    QTest::newRow("variable names are case-sensitive")
        << "<Tree><Var var='A'/></Tree>" << "" << "Variable 'A' not found\n" << "";

    // Runaway macros must end in a clean rejection, not in a crash or an endless build.
    QTest::newRow("self-recursive group macro")
        << "<Tree><Def template='g'><Group template='g'/></Def><Group template='g'/></Tree>" << ""
        << "Macro 'g' nested deeper than 32 levels\n" << "";
    QTest::newRow("mutually recursive macros")
        << "<Tree><Def template='p'><Group template='q'/></Def><Def template='q'><Group template='p'/></Def>"
           "<Group template='p'/></Tree>"
        << "" << "Macro 'p' nested deeper than 32 levels\n" << "";
    // m31 down to m2 each wrap one Group, and m1 holds the Var of m0. That gives 32 nested
    // expansions under the root, with 31 groups plus the root in the expected shape.
    QTest::newRow("32 nested expansions are fine")
        << [] {
               QString xml = "<Tree><Def template='m0' var='a'/><Def template='m1'><Var template='m0'/></Def>";
               for (int k = 2; k < 32; ++k)
                   xml += QString("<Def template='m%1'><Group template='m%2'/></Def>").arg(k).arg(k - 1);
               return xml + "<Group template='m31'/></Tree>";
           }()
        << [] {
               QString shape = "Unnamed{";
               for (int k = 31; k >= 1; --k)
                   shape += "Unnamed{";
               return shape + "a=a" + QString(32, '}');
           }()
        << "" << "";
    // Each macro nests only 100 groups, but three levels of macros stack them to 300, over the
    // 256-level limit.
    QTest::newRow("groups nested too deep through macros")
        << [] {
               auto nest = [](const QString &inner) { return QString("<Group>").repeated(100) + inner
                                                             + QString("</Group>").repeated(100); };
               return "<Tree><Def template='d0'>" + nest("<Var var='a'/>") + "</Def>"
                      "<Def template='d1'>" + nest("<Group template='d0'/>") + "</Def>"
                      "<Def template='d2'>" + nest("<Group template='d1'/>") + "</Def>"
                      "<Group template='d2'/></Tree>";
           }()
        << "" << "Groups nested deeper than 256 levels\n" << "";
    // 2000 placeholders filled with 1000 characters each give 2000000 characters, above the
    // 1048576 limit for one macro.
    QTest::newRow("huge expansion")
        << "<Tree><Def template='big'><Desc>" + QString(2000, 'x').replace("x", "%p%") + "</Desc></Def>"
               "<Group template='big' p='" + QString(1000, 'y') + "'/></Tree>"
        << "" << "Macro 'big' expands to more than 1048576 characters\n" << "";
    // Five levels of fan 10 need 10 + 100 + ... + 100000 expansions, far past 32768.
    QTest::newRow("too many expansions")
        << fanOut(5, 10, 1) << "" << "More than 32768 macro expansions in this tree (at macro 'l1')\n" << "";
    // Here each l0 use adds about 1000 characters. About 16800 uses already pass 16777216
    // characters while the expansion count is still below 32768, so the size limit fires first, at
    // l0.
    QTest::newRow("exponential expansion")
        << fanOut(6, 10, 1000) << ""
        << "Macro expansions of this tree exceed 16777216 characters (at macro 'l0')\n" << "";
}

void TestTreeBuild::build()
{
    QFETCH(QString, tree);
    QFETCH(QString, shape);
    QFETCH(QString, out);
    QFETCH(QString, err);

    ConfTree widget;
    QDomDocument doc;
    const QDomElement element = parse(doc, tree);
    QVERIFY(!element.isNull());

    // stdout and stderr are captured separately, and both are read before any comparison.
    ConsoleCapture console;
    const std::unique_ptr<QMyTreeWidgetItem> root = widget.buildGroup(element, m_format.get());
    const QString stdoutText = QString::fromLocal8Bit(console.out.finish());
    const QString stderrText = QString::fromLocal8Bit(console.err.finish());

    QCOMPARE(stdoutText, out);
    // stderr is matched only by its start, since parse errors are followed by details from the XML
    // parser.
    QVERIFY2(err.isEmpty() ? stderrText.isEmpty() : stderrText.startsWith(err), qPrintable(stderrText));
    QCOMPARE(root ? dump(root.get(), *m_format) : QString(), shape);
    // The root is returned to the caller through the unique_ptr. It has type 0 and belongs to no
    // tree widget.
    QCOMPARE(widget.topLevelItemCount(), 0); // building leaves the widget alone
    if (root) {
        QCOMPARE(root->type(), 0);
        QVERIFY(!root->treeWidget());
    }
}

// The Desc elements of a tree go to the root's desc, each as a <p> indented by 4 without its
// attributes. A Var's own content becomes its desc. A template item takes the macro's content, and
// its own content and extra attributes are ignored.
void TestTreeBuild::descriptions()
{
    ConfTree widget;
    QDomDocument doc;
    const QDomElement element = parse(doc,
        "<Tree>"
        "<Def template='relay' var='relay%n%.mode' name='Relay %n% mode'>Mode of relay <b>%n%</b></Def>"
        "<Desc class='x'>First</Desc><Group name='G'/><Desc>Second <i>one</i></Desc>"
        "<Var var='a' name='A' enabled='b'>Sentence with a <b>bold</b> word</Var>"
        "<Var template='relay' n='2' extra='z'>ignored content</Var>"
        "</Tree>");
    const std::unique_ptr<QMyTreeWidgetItem> root = widget.buildGroup(element, m_format.get());
    QVERIFY(root);
    // G, A and the relay item are the three children. Desc and Def elements add none.
    QCOMPARE(root->childCount(), 3);

    // When the content ends with an element, the closing </p> is written on its own line.
    QCOMPARE(root->desc, QString("    <p>First</p>\n    <p>Second <i>one</i>\n    </p>\n"));
    QCOMPARE(static_cast<QMyTreeWidgetItem *>(root->child(0))->desc, QString()); // group without Desc
    QCOMPARE(static_cast<QMyTreeWidgetItem *>(root->child(1))->desc,
             QString("    <p>Sentence with a <b>bold</b> word</p>\n"));
    // An item built from a template describes itself with the expanded macro.
    QCOMPARE(static_cast<QMyTreeWidgetItem *>(root->child(2))->desc,
             QString("    <p>Mode of relay <b>2</b>\n    </p>\n"));
}

// Uses of a macro 'm' as a Desc must describe the group exactly as filling
// the macro's text and parsing it does, however the build gets there.
void TestTreeBuild::expansionsAsParsed_data()
{
    QTest::addColumn<QString>("def");        // the definition of 'm'
    QTest::addColumn<QStringList>("values"); // name=value of each parameter

    QTest::newRow("values in attributes and text")
        << "<Def template='m' name='x%n%y'><b c='%n%%q%'>%n% and %q%</b>%q%</Def>" << QStringList{"n=1", "q=two words"};
    QTest::newRow("values that leave only white space")
        << "<Def template='m'>%n%<b/> %q% <i>%n%</i></Def>" << QStringList{"n= ", "q="};
    QTest::newRow("value with markup") << "<Def template='m'>%n%</Def>" << QStringList{"n=<i>x</i>"};
    QTest::newRow("value with an entity") << "<Def template='m'>%n%</Def>" << QStringList{"n=a&amp;b"};
    QTest::newRow("value closing a section") << "<Def template='m'>%n%&gt;</Def>" << QStringList{"n=]]"};
    QTest::newRow("value with a line break")
        << "<Def template='m' name='%n%'>%n%</Def>" << QStringList{"n=a\nb"};
    QTest::newRow("value with quotes") << "<Def template='m' name='%n%'/>" << QStringList{"n=\"'"};
    QTest::newRow("comment in the macro") << "<Def template='m'><!-- %n% -->%n%</Def>" << QStringList{"n=1"};
    // Markup splits the placeholder, so no %n% is formed and the text stays as written.
    QTest::newRow("placeholder around markup") << "<Def template='m'>%n<b/>n%</Def>" << QStringList{"n=1"};
    QTest::newRow("macro redefined") << "<Def template='m'>%n%</Def><Desc template='m' n='1'/><Def template='m'>[%n%]</Def>"
                                     << QStringList{"n=2"};
}

void TestTreeBuild::expansionsAsParsed()
{
    QFETCH(QString, def);
    QFETCH(QStringList, values);

    // The reference: the text of the last definition, filled and parsed.
    QDomDocument defs;
    QVERIFY(defs.setContent("<r>" + def + "</r>"));
    // The last Def is the reference, because in the redefinition row it is the one in force for
    // the final Desc.
    QDomElement last = defs.documentElement().lastChildElement("Def");
    // The template attribute is removed and the element saved with indentation 4, matching the
    // stored macro text checked in macroTableSurvivesFailure.
    last.removeAttribute("template");
    QString text;
    QTextStream stream(&text);
    last.save(stream, 4);
    stream.flush();
    QDomDocument use;
    QDomElement desc = use.createElement("Desc");
    desc.setAttribute("template", "m");
    // Every %name% in the saved text is replaced by its value, and the same value is set as an
    // attribute on the Desc that uses m.
    for (const QString &value : values) {
        const QString name = value.section('=', 0, 0);
        text.replace('%' + name + '%', value.section('=', 1));
        desc.setAttribute(name, value.section('=', 1));
    }
    QDomDocument filled;
    QString expected = "rejected";
    // If the filled text does not parse, expected stays "rejected", which the build must match by
    // returning no root.
    if (parseXml(text.toUtf8(), filled, nullptr, nullptr, nullptr)) {
        QDomElement p = filled.documentElement();
        // Renamed to p and stripped of attributes, the element has the form in which buildGroup
        // writes a description paragraph.
        p.setTagName("p");
        while (p.attributes().count() > 0)
            p.removeAttribute(p.attributes().item(0).nodeName());
        expected.clear();
        QTextStream out(&expected);
        p.save(out, 4);
    }

    QDomDocument doc;
    QDomElement tree = parse(doc, "<Tree>" + def + "</Tree>");
    QVERIFY(!tree.isNull());
    // The Desc was made in another document, so it must be imported before it can be appended.
    tree.appendChild(doc.importNode(desc, true));
    ConfTree widget;
    ConsoleCapture console;
    const std::unique_ptr<QMyTreeWidgetItem> root = widget.buildGroup(tree, m_format.get());
    // Output is captured only to keep it off the console. It is not checked here.
    console.out.finish();
    console.err.finish();
    QString built = root ? root->desc : QString("rejected");
    // section('\n', 1) keeps everything from the second line on, dropping the one-line paragraph
    // of the first use.
    if (root && def.contains("<Desc template='m' n='1'/>"))
        built = built.section('\n', 1); // the paragraph of the first definition's use
    QCOMPARE(built, expected);
}

// A build that fails on an unknown variable still keeps the macro defined before the failure.
void TestTreeBuild::macroTableSurvivesFailure()
{
    ConfTree widget;
    QDomDocument doc;
    OutputCapture capture;
    QVERIFY(!widget.buildGroup(parse(doc, "<Tree><Def template='m' var='a'>d</Def><Var var='zz'/></Tree>"),
                               m_format.get()));
    QCOMPARE(capture.finish(), QByteArray("Variable 'zz' not found\n"));
    // Stored without its template attribute, serialised with indentation 4.
    QCOMPARE(widget.macros.value("m"), QString("    <Def var=\"a\">d</Def>\n"));
}

// Macros live on the widget, so a Def read in one buildGroup call serves a use in a later call
// with another document.
void TestTreeBuild::macroDefinitionsOutliveDocuments()
{
    ConfTree widget;
    QDomDocument first;
    QVERIFY(widget.buildGroup(parse(first, "<Tree><Def template='m' var='b'/></Tree>"), m_format.get()));
    QDomDocument second;
    const auto root = widget.buildGroup(parse(second, "<Tree><Var template='m'/></Tree>"), m_format.get());
    QVERIFY(root);
    QCOMPARE(dump(root.get(), *m_format), QString("Unnamed{b=b}"));
}

// ConfTree is a widget, so this test needs a full QApplication, unlike the GUI-less logic test.
QTEST_MAIN(TestTreeBuild)
#include "tst_treebuild.moc"
