// Format documents from arbitrary bytes: the file is loaded into a property
// tree (XML pre-check and parse, the Format element, the Tree element with
// its macros and expressions), then the loaded configuration is exercised:
// value texts, expressions after every value change, the binary image, the
// configuration document, and a second load of the same document into the
// same tree (macros kept, format and items replaced).
#include "confformat.h"
#include "conftree.h"
#include "crc16.h"
#include "fuzzcommon.h"
#include "xmlfile.h"

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QTreeWidgetItemIterator>

namespace {

QApplication *app = nullptr;
QString path;

bool writeInput(const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

// Every item of the tree is either a group or bound to a variable of the format.
void checkItems(ConfTree &tree)
{
    FUZZ_CHECK(tree.topLevelItemCount() == 1);
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        QTreeWidgetItem *item = *it;
        FUZZ_CHECK(dynamic_cast<QMyTreeWidgetItem *>(item));
        if (item->type() >= QMyTreeWidgetItem::VarTypeBase) {
            const int id = item->type() - QMyTreeWidgetItem::VarTypeBase;
            FUZZ_CHECK(!tree.format->varName(id).isEmpty());
        }
    }
}

void exercise(ConfTree &tree)
{
    ConfFormat &f = *tree.format;
    FUZZ_CHECK(f.size >= 0 && f.size <= ConfFormat::MaxDataSize);
    checkItems(tree);

    // Every value changed once, with the incremental re-evaluation an edit does.
    int n = 0;
    for (ConfVar *v : f.vars) {
        switch (v->type) {
        case ConfVar::Integer:
        case ConfVar::Hhmm:
        case ConfVar::Ip:
            v->value = (n & 1) ? -1 : n;
            break;
        case ConfVar::Float:
            v->fvalue = float(n) - 0.5f;
            break;
        case ConfVar::String:
            v->text = QString(qMax(0, v->size - 1), QLatin1Char('x'));
            break;
        case ConfVar::File:
            v->data = QByteArray(qMax(0, v->size - 2), char(n));
            v->dataLength = int(v->data.size());
            break;
        default:
            break;
        }
        if (++n <= 64)
            tree.updateExpr(v->name);
    }
    tree.updateValues();
    tree.updateExpr();
    if (QTreeWidgetItem *root = tree.topLevelItem(0)) {
        tree.setCurrentItem(root);
        if (root->childCount() > 0)
            tree.setCurrentItem(root->child(root->childCount() - 1));
    }

    const QByteArray image = f.encode();
    FUZZ_CHECK(image.size() == f.size + 4);
    FUZZ_CHECK(crc16(0xFFFF, reinterpret_cast<const unsigned char *>(image.constData()), int(image.size())) == 0);
    FUZZ_CHECK(f.decode(reinterpret_cast<const unsigned char *>(image.constData()), int(image.size())));

    const QByteArray text = f.toXml().toByteArray(0);
    QDomDocument doc;
    fuzzReparse(text, doc);
    FUZZ_CHECK(f.fromXml(doc, true));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzSetup();
    // The tree is a widget; the offscreen platform needs no display.
    app = new QApplication(*argc, *argv);
    path = fuzzScratchDir() + QStringLiteral("/doc.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!writeInput(data, size))
        return 0;

    // The document's own id, so that the id check passes where it can.
    QString id = QStringLiteral("noname");
    {
        QDomDocument doc;
        QString error;
        int line = 0;
        int column = 0;
        if (parseXml(fuzzBytes(data, size), doc, &error, &line, &column))
            id = doc.documentElement().attribute(QStringLiteral("id"), id);
    }

    ConfTree tree;
    if (!tree.loadDocument(path, id)) {
        FUZZ_CHECK(!tree.format && tree.topLevelItemCount() == 0 && tree.formatId.isEmpty());
        return 0;
    }
    FUZZ_CHECK(tree.format && tree.formatId == id);
    exercise(tree);

    // Loading it again replaces format and items; the macros of the first
    // load stay, which may change how the second one builds, but a failed
    // load must leave the first one in place.
    ConfFormat *before = tree.format.get();
    QTreeWidgetItem *rootBefore = tree.topLevelItem(0);
    if (tree.loadDocument(path, id)) {
        exercise(tree);
    } else {
        FUZZ_CHECK(tree.format.get() == before && tree.topLevelItem(0) == rootBefore);
    }
    tree.clear();
    return 0;
}
