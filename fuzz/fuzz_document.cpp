// Format documents from arbitrary bytes: the file is loaded into a property
// tree (XML pre-check and parse, the Format element, the Tree element with
// its macros and expressions), then the loaded configuration is exercised:
// value changes with the re-evaluation an edit does (which must agree with
// evaluating every expression afresh), value texts, the binary image, the
// configuration document, conversion into the same format from the local
// store, saving and opening the configuration file, and a second load of the
// document into the same tree (macros kept, format and items replaced).
#include "confformat.h"
#include "conftree.h"
#include "crc16.h"
#include "fuzzcommon.h"
#include "xmlfile.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTreeWidgetItemIterator>

#include <vector>

namespace {

QApplication *app = nullptr;
QString path;
QString configPath;

bool writeFile(const QString &name, const uint8_t *data, size_t size)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

QByteArray configText(const ConfFormat &f)
{
    return f.toXml().toByteArray(0);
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

// What the expressions decided for every item, in tree order.
std::vector<int> expressionStates(ConfTree &tree)
{
    std::vector<int> states;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        const QTreeWidgetItem *item = *it;
        states.push_back((item->isHidden() ? 1 : 0) | ((item->flags() & Qt::ItemIsEnabled) ? 0 : 2));
    }
    return states;
}

// Every item shows enabled exactly while its own expression holds and its
// parent shows enabled.
void checkEnabledRule(ConfTree &tree)
{
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        const auto *item = dynamic_cast<const QMyTreeWidgetItem *>(*it);
        const bool own = !item->enabledExpr || item->enabledExpr->evaluate(*tree.format);
        const bool parentEnabled = !item->parent() || !item->parent()->isDisabled();
        FUZZ_CHECK(item->isDisabled() != (own && parentEnabled));
    }
}

void exercise(ConfTree &tree)
{
    ConfFormat &f = *tree.format;
    FUZZ_CHECK(f.size >= 0 && f.size <= ConfFormat::MaxDataSize);
    checkItems(tree);

    // The first 64 variables change one at a time, each followed by the
    // re-evaluation an edit does; the result must be what evaluating every
    // expression gives.
    int n = 0;
    for (ConfVar *v : f.vars) {
        if (n >= 64)
            break;
        switch (v->type) {
        case ConfVar::Integer:
        case ConfVar::Hhmm:
        case ConfVar::Ip:
            v->value = (n & 1) ? -1 : n + 1;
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
            continue;
        }
        ++n;
        tree.updateExpr(v->name);
    }
    const std::vector<int> incremental = expressionStates(tree);
    tree.updateExpr();
    FUZZ_CHECK(expressionStates(tree) == incremental);
    checkEnabledRule(tree);

    tree.updateValues();
    if (QTreeWidgetItem *root = tree.topLevelItem(0)) {
        tree.setCurrentItem(root);
        if (root->childCount() > 0)
            tree.setCurrentItem(root->child(root->childCount() - 1));
    }

    // The image: sound, and after one trip (a string may lose the cut-off
    // tail of a multi-byte character) encoding and decoding change nothing.
    const QByteArray image = f.encode();
    FUZZ_CHECK(image.size() == f.size + 4);
    FUZZ_CHECK(crc16(0xFFFF, reinterpret_cast<const unsigned char *>(image.constData()), int(image.size())) == 0);
    FUZZ_CHECK(f.decode(reinterpret_cast<const unsigned char *>(image.constData()), int(image.size())));
    const QByteArray image2 = f.encode();
    FUZZ_CHECK(f.decode(reinterpret_cast<const unsigned char *>(image2.constData()), int(image2.size())));
    FUZZ_CHECK(f.encode() == image2);

    // The configuration document reads back into the same values.
    const QByteArray text = configText(f);
    QDomDocument doc;
    fuzzReparse(text, doc);
    FUZZ_CHECK(f.fromXml(doc, true));
    FUZZ_CHECK(configText(f) == text);
}

// Conversion into the same format from the local store, then saving the
// configuration and opening the file again: the values come back as they were.
void roundTrips(ConfTree &tree, const uint8_t *data, size_t size)
{
    const QString id = tree.formatId;
    if (!ConfTree::isSafeFormatId(id))
        return;
    // Format documents are looked up in "confxml/" under the working
    // folder; libFuzzer's own paths are relative to the one it started in.
    struct WorkingFolder {
        QString previous = QDir::currentPath();
        WorkingFolder() { QDir::setCurrent(fuzzScratchDir()); }
        ~WorkingFolder() { QDir::setCurrent(previous); }
    } folder;
    const QString stored = QStringLiteral("confxml/") + id + QStringLiteral(".xml");
    if (!writeFile(stored, data, size))
        return;

    const QByteArray text = configText(*tree.format);
    ConfFormat *before = tree.format.get();
    if (tree.convert(id)) {
        FUZZ_CHECK(configText(*tree.format) == text);
        tree.updateValues();
        tree.updateExpr();
        checkItems(tree);
    } else {
        // The document may build differently with the macros of the first
        // load; a refused conversion keeps the configuration.
        FUZZ_CHECK(tree.format.get() == before && configText(*tree.format) == text);
    }

    const QByteArray current = configText(*tree.format);
    QFile::remove(configPath);
    QFile::remove(configPath + QStringLiteral(".bak"));
    FUZZ_CHECK(tree.format->save(configPath));
    FUZZ_CHECK(tree.format->save(configPath)); // the first one becomes the backup copy
    before = tree.format.get();
    if (tree.openFile(configPath)) {
        FUZZ_CHECK(configText(*tree.format) == current);
    } else {
        // Only the format's load may fail (see above); the file's values
        // must then not be lost to a newly installed format.
        FUZZ_CHECK(tree.format.get() == before);
    }
    QFile::remove(stored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzSetup();
    // The tree is a widget; the offscreen platform needs no display.
    app = new QApplication(*argc, *argv);
    const QString dir = fuzzScratchDir();
    QDir().mkpath(dir + QStringLiteral("/confxml"));
    path = dir + QStringLiteral("/doc.xml");
    configPath = dir + QStringLiteral("/config.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!writeFile(path, data, size))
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
    roundTrips(tree, data, size);

    // Loading it again replaces format and items; the macros of the first
    // load stay, which may change how the second one builds, but a failed
    // load must leave the configuration in place.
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
