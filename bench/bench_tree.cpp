// Prints median times of the property tree's hot paths on a large generated
// format description: building the item tree, a full refresh of value texts
// and expressions, and the selective re-evaluation that follows one edit.
#include "conftree.h"
#include "benchutil.h"
#include "cmdline.h"
#include "genformat.h"
#include "xmlfile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// CPU time of this thread: on a busy machine the wall-clock figures also
// count the time other processes had the processor.
double threadCpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

int countItems(const QTreeWidgetItem *item, int *withExpr)
{
    const auto *own = dynamic_cast<const QMyTreeWidgetItem *>(item);
    if (own && (own->enabledExpr || own->visibleExpr))
        ++*withExpr;
    int n = 1;
    for (int i = 0; i < item->childCount(); ++i)
        n += countItems(item->child(i), withExpr);
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints median times of building the property tree from a large generated format"
        " description, of a full refresh and of the selective re-evaluation after one edit."));
    cmdline::parse(parser);

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !QDir().mkdir("confxml"))
        return 1;
    const QByteArray text = genformat::generateFormatDocument("bench");
    {
        QFile file("confxml/bench.xml");
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return 1;
    }

    ConfTree tree;
    tree.resize(800, 600);
    tree.show();
    if (!tree.loadFormat("bench"))
        return 1;
    app.processEvents();

    int withExpr = 0;
    const int items = countItems(tree.topLevelItem(0), &withExpr);
    std::printf("format: %d variables, %d data bytes; tree: %d items, %d with expressions\n",
                int(tree.format->vars.size()), tree.format->size, items, withExpr);

    // Building mutates its DOM, so every run gets a fresh parse (untimed).
    QDomDocument document;
    QDomElement treeElement;
    const double build = median(15, [&] {
        std::unique_ptr<QMyTreeWidgetItem> root = tree.buildGroup(treeElement, tree.format.get());
        if (!root)
            std::printf("build failed\n");
    }, [&] {
        parseXml(text, document, nullptr, nullptr, nullptr);
        treeElement = document.documentElement().firstChildElement("Tree");
    });
    std::printf("buildGroup:                    %9.1f us\n", build);

    const double load = median(9, [&] { tree.loadFormat("bench"); }, [&] { app.processEvents(); });
    std::printf("loadFormat (parse, build, install): %9.1f us\n", load);

    // A full refresh, with the channels switched on and off in turn so that
    // states really change.
    int flip = 0;
    auto flipChannels = [&] {
        ++flip;
        for (ConfVar *v : std::as_const(tree.format->vars)) {
            if (v->name.endsWith(".en") || v->name.endsWith(".mode"))
                v->value = (flip % 2) ? 1 : 0;
        }
        app.processEvents();
    };

    // What follows one edit: refresh the edited item, re-evaluate its readers.
    const QString name = QStringLiteral("ch48.mode");
    QTreeWidgetItem *edited = nullptr;
    const int id = tree.format->varId(name);
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if ((*it)->type() == QMyTreeWidgetItem::VarTypeBase + id) {
            edited = *it;
            break;
        }
    }
    int value = 0;
    auto editValue = [&] {
        tree.format->varByName(name)->value = (++value % 5);
        app.processEvents();
    };

    auto measure = [&](const char *state) {
        std::printf("-- %s\n", state);
        const double values = median(21, [&] { tree.updateValues(); }, flipChannels);
        std::printf("  updateValues():                        %9.1f us\n", values);
        const double exprs = median(21, [&] { tree.updateExpr(); }, flipChannels);
        std::printf("  updateExpr():                          %9.1f us\n", exprs);
        // The view's deferred relayout and repaint count as part of a refresh.
        const double full = median(21, [&] {
            tree.updateValues();
            tree.updateExpr();
            app.processEvents();
        }, flipChannels);
        std::printf("  full refresh, with relayout and paint: %9.1f us\n", full);

        const double selective = median(201, [&] { tree.updateExpr(name); }, editValue);
        std::printf("  updateExpr(\"%s\"):               %9.1f us\n", qPrintable(name), selective);
        const double edit = median(201, [&] {
            tree.updateValue(edited);
            tree.updateExpr(name);
        }, editValue);
        std::printf("  after one edit (value + readers):      %9.1f us\n", edit);
        const double editPainted = median(201, [&] {
            tree.updateValue(edited);
            tree.updateExpr(name);
            app.processEvents();
        }, editValue);
        std::printf("  the same, with relayout and paint:     %9.1f us\n", editPainted);
    };

    // Typing into the filter field: each keystroke filters the whole tree
    // again. Timed twice: the filter with the view's relayout, and then with
    // the repaint of the whole viewport that any change of its rows costs.
    // Typing starts from the empty field, so the first letter also saves the
    // expansion, and the last step clears the field again.
    auto measureFilter = [&](const char *state) {
        std::printf("-- filtering, %s\n", state);
        const QStringList words = {QStringLiteral("level 7"), QStringLiteral("ch48.gain"),
                                   QStringLiteral("enabled"), QStringLiteral("zzz")};
        for (const QString &word : words) {
            std::vector<double> layout, painted, cpu;
            auto keystroke = [&](const QString &text) {
                const double cpuStart = threadCpuMicroseconds();
                QElapsedTimer timer;
                timer.start();
                tree.setFilterText(text);
                tree.doItemsLayout();
                layout.push_back(double(timer.nsecsElapsed()) / 1000.0);
                cpu.push_back(threadCpuMicroseconds() - cpuStart);
                app.processEvents();
                painted.push_back(double(timer.nsecsElapsed()) / 1000.0);
            };
            for (int round = 0; round < 5; ++round) {
                for (int n = 1; n <= word.size(); ++n)
                    keystroke(word.left(n));
                keystroke(QString());
            }
            std::sort(layout.begin(), layout.end());
            std::sort(painted.begin(), painted.end());
            std::sort(cpu.begin(), cpu.end());
            std::printf("  typing \"%s\", per keystroke: median %7.1f us (CPU %7.1f us), worst %7.1f us"
                        " (CPU %7.1f us); with the repaint: median %7.1f us\n",
                        qPrintable(word), layout[layout.size() / 2], cpu[cpu.size() / 2], layout.back(),
                        cpu.back(), painted[painted.size() / 2]);
        }
        const double changed = median(21, [&] {
            tree.setChangedOnly(true);
            tree.doItemsLayout();
            tree.setChangedOnly(false);
            tree.doItemsLayout();
        }, [&] { app.processEvents(); });
        std::printf("  \"changed only\" on and off again, with relayout: %9.1f us\n", changed);
    };

    measure("groups as loaded");
    measureFilter("groups as loaded");
    tree.expandAll();
    app.processEvents();
    measure("every group expanded");
    measureFilter("every group expanded");
    return 0;
}
