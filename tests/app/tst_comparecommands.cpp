/*
 * Drives the window's compare, convert and upload commands from end to end. Before and after each
 * test, init and cleanup build and remove a fresh folder, settings, format server and window
 * through the fixture. A test writes a variant of the sample configuration with writeVariant, or
 * gives one to the simulated device, then triggers a menu action while a ModalDriver answers the
 * queued dialogs in order. What the dialogs showed is kept in captured locals and compared after
 * the action returns. The device's command log and the tree's encoded image are checked as well,
 * and the image must stay as it was unless values were taken or converted.
 */
#include "crc16.h"
#include "devicewindowfixture.h"
#include "treelabels.h"

#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

// Comparing with a file or the device, checking an upload by reading it
// back, and the conversion report, through the window's menu actions against
// the simulated device on a pseudo-terminal.
class tst_CompareCommands : public QObject, private DeviceWindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { unsetProxies(); }
    // QtTest calls init and cleanup around every test function and every data row, so no row sees
    // another row's files, settings or window.
    void init();
    void cleanup();

    void nothingLoaded_data();
    void nothingLoaded();
    void compareWithFile_data();
    void compareWithFile();
    void takeSelectedValues_data();
    void takeSelectedValues();
    void doubleClickShowsItem();
    void compareWithDevice_data();
    void compareWithDevice();
    void verifyUpload_data();
    void verifyUpload();
    void convertToFormat_data();
    void convertToFormat();

private:
    // Runs a menu command whose first dialog is the file dialog, answered
    // with the file, then the dialogs the handlers answer.
    void compareWith(const QString &file, const QList<ModalDriver::Handler> &then);
};

namespace {

// Null when the dialog has no child named "list"; rows copes with that, but the tests that call
// listOf directly expect the list to be there.
QTreeWidget *listOf(QWidget *dialog)
{
    return dialog->findChild<QTreeWidget *>(QStringLiteral("list"));
}

QString labelText(QWidget *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    // A missing label gives a placeholder text, so the test shows a mismatch instead of crashing.
    return label ? label->text() : QStringLiteral("<no label>");
}

// The rows of a dialog's list, cells joined by "|".
QStringList rows(QWidget *dialog)
{
    QStringList out;
    const QTreeWidget *list = listOf(dialog);
    // Without a list the result is empty.
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The sample configuration with some values changed, in its own format or
// converted to another one, saved under the name.
bool writeVariant(const QString &name, const QString &formatId, const QList<QPair<QString, QString>> &values)
{
    // A separate tree reads the sample, so the window's tree is not touched.
    ConfTree scratch;
    if (!scratch.openFile(QStringLiteral("plant.xml")))
        return false;
    // Converts only when another format is asked for; a failed conversion fails the whole write.
    if (formatId != scratch.formatId && !scratch.convert(formatId))
        return false;
    for (const auto &v : values) {
        ConfVar *var = scratch.format->varByName(v.first);
        // An unknown variable name fails the write, so a misspelt name in a test's data is caught
        // by its QVERIFY.
        if (!var)
            return false;
        // String variables take the text; all others take the number, and a value that is not a
        // number gives 0.
        if (var->type == ConfVar::String)
            var->text = v.second;
        else
            var->value = v.second.toInt();
    }
    return scratch.format->save(name);
}

} // namespace

void tst_CompareCommands::init()
{
    setUpWindow();
    showWindow();
}

void tst_CompareCommands::cleanup()
{
    tearDownWindow();
}

void tst_CompareCommands::compareWith(const QString &file, const QList<ModalDriver::Handler> &then)
{
    ModalDriver driver;
    QString caption;
    // The file dialog must come first; its caption is kept and checked after the action returns.
    driver.push(ModalDriver::file(QDir::current().absoluteFilePath(file), &caption));
    for (const ModalDriver::Handler &h : then)
        driver.push(h);
    action(QStringLiteral("Co&mpare with file…"))->trigger();
    // No handler may be left over, and no modal dialog may appear that no handler expected.
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(caption, QStringLiteral("Compare with file"));
}

void tst_CompareCommands::nothingLoaded_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("file") << "Co&mpare with file…" << "Warning: No configuration to compare.";
    QTest::newRow("device") << "&Compare with device" << "Warning: No configuration to compare.";
    QTest::newRow("convert") << "Con&vert to format…" << "Warning: No configuration to convert.";
}

void tst_CompareCommands::nothingLoaded()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    // The device runs so that any access would show in its command log, which must stay empty.
    startSim(DevSimConfig());
    ModalDriver driver;
    QStringList boxes;
    driver.push(note(&boxes));
    action(command)->trigger();
    QCOMPARE(driver.unexpected, 0);
    // Asked nothing and touched no device.
    QCOMPARE(boxes, QStringList{message});
    QCOMPARE(m_sim->commands(), QByteArray());
    QVERIFY(!tree()->format);
}

void tst_CompareCommands::compareWithFile_data()
{
    QTest::addColumn<QString>("formatId");
    // Each change is "name=value"; a row of the list becomes "path|name|this value|other value".
    QTest::addColumn<QStringList>("changes"); // name=value
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("someRows");

    QTest::newRow("same values") << "KRC-200_v3" << QStringList() << "No differences." << QStringList();
    QTest::newRow("two values") << "KRC-200_v3" << QStringList{"device.name=Pump station 7", "relay[0].mode=1"}
        << "Different values: 2. Only here: 0. Only there: 0."
        << QStringList{"Device / Name|device.name|Boiler room controller|Pump station 7",
                       "Relays / Relay 1 / Mode|relay[0].mode|thermostat|manual"};
    // Another variant: by variable name; what it lacks or adds is listed.
    QTest::newRow("other variant") << "KRC-200_v4" << QStringList{"device.name=Pump station 7"}
        << "Different values: 1. Only here: 2. Only there: 25."
        << QStringList{"Device / Name|device.name|Boiler room controller|Pump station 7",
                       "Device / Display language|device.language|English|(absent)",
                       "|net.hostname|(absent)|"};
}

void tst_CompareCommands::compareWithFile()
{
    QFETCH(QString, formatId);
    QFETCH(QStringList, changes);
    QFETCH(QString, summary);
    QFETCH(QStringList, someRows);
    QList<QPair<QString, QString>> values;
    for (const QString &c : changes)
        values.append({c.section(QLatin1Char('='), 0, 0), c.section(QLatin1Char('='), 1)});
    QVERIFY(writeVariant(QStringLiteral("other.xml"), formatId, values));
    openSample();
    // Kept to show that only looking at the differences leaves the loaded configuration unchanged.
    const QByteArray before = tree()->format->encode();

    QString title, source, shownSummary;
    QStringList shownRows;
    compareWith(QStringLiteral("other.xml"), {[&](QWidget *w) {
        QCOMPARE(w->objectName(), QStringLiteral("CompareDialog"));
        QCOMPARE(w->parentWidget(), m_window.get());
        title = w->windowTitle();
        source = labelText(w, "labelSource");
        shownSummary = labelText(w, "labelSummary");
        shownRows = rows(w);
        // Rejecting closes the dialog without taking any value.
        QMetaObject::invokeMethod(w, "reject");
    }});
    QCOMPARE(title, QStringLiteral("Compare"));
    QCOMPARE(source, QStringLiteral("This configuration (format KRC-200_v3) compared with %1 (format %2).")
                         .arg(QDir::current().absoluteFilePath(QStringLiteral("other.xml")), formatId));
    QCOMPARE(shownSummary, summary);
    for (const QString &row : someRows)
        QVERIFY2(shownRows.contains(row), qPrintable(shownRows.join(QLatin1Char('\n'))));
    // With no rows given, the list must be empty, not just lack certain rows.
    if (someRows.isEmpty())
        QCOMPARE(shownRows, QStringList());
    // Looking changes nothing.
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    QCOMPARE(tree()->format->encode(), before);
}

void tst_CompareCommands::takeSelectedValues_data()
{
    QTest::addColumn<QString>("formatId");
    QTest::newRow("same format") << "KRC-200_v3";
    QTest::newRow("other variant") << "KRC-200_v4";
}

void tst_CompareCommands::takeSelectedValues()
{
    QFETCH(QString, formatId);
    QVERIFY(writeVariant(QStringLiteral("other.xml"), formatId,
                         {{"device.name", "Pump station 7"}, {"relay[0].mode", "1"}, {"net.port", "8080"}}));
    openSample();
    // With the sample's relay mode, pulse is hidden and setpoint shown; after taking the other
    // mode they must swap.
    QVERIFY(variableItem(*tree(), QStringLiteral("relay[0].pulse"))->isHidden());
    QVERIFY(!variableItem(*tree(), QStringLiteral("relay[0].setpoint"))->isHidden());

    // Two of the three differences are taken.
    compareWith(QStringLiteral("other.xml"), {[&](QWidget *w) {
        QTreeWidget *list = listOf(w);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QString name = list->topLevelItem(i)->text(1);
            // Column 1 holds the variable name; exactly two rows end up selected.
            list->topLevelItem(i)->setSelected(name == QLatin1String("device.name")
                                               || name == QLatin1String("relay[0].mode"));
        }
        w->findChild<QPushButton *>(QStringLiteral("buttonTake"))->click();
    }});
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    QCOMPARE(itemText(QStringLiteral("device.name")), QStringLiteral("Pump station 7"));
    QCOMPARE(itemText(QStringLiteral("relay[0].mode")), QStringLiteral("manual"));
    // net.port was not taken; the expected text includes the trailing space the tree shows.
    QCOMPARE(itemText(QStringLiteral("net.port")), QStringLiteral("502 "));
    // The items that depend on the mode follow it, as after an edit.
    QVERIFY(!variableItem(*tree(), QStringLiteral("relay[0].pulse"))->isHidden());
    QVERIFY(variableItem(*tree(), QStringLiteral("relay[0].setpoint"))->isHidden());
    // Taken values count as changes, shown bold.
    QVERIFY(tree()->hasChanges());
    // Only taken values are bold; the untaken one stays plain.
    QVERIFY(variableItem(*tree(), QStringLiteral("device.name"))->font(1).bold());
    QVERIFY(!variableItem(*tree(), QStringLiteral("net.port"))->font(1).bold());

    // Only the one left behind still differs.
    QStringList left;
    compareWith(QStringLiteral("other.xml"), {[&](QWidget *w) {
        for (const QString &row : rows(w)) {
            // Rows with "(absent)" are variables of only one format, so the same single row
            // remains in both data rows.
            if (!row.contains(QLatin1String("(absent)")))
                left << row;
        }
        QMetaObject::invokeMethod(w, "reject");
    }});
    QCOMPARE(left, QStringList{QStringLiteral("Network / Control port|net.port|502 |8080 ")});
}

void tst_CompareCommands::doubleClickShowsItem()
{
    QVERIFY(writeVariant(QStringLiteral("other.xml"), QStringLiteral("KRC-200_v3"), {{"net.port", "8080"}}));
    openSample();
    QTreeWidgetItem *item = variableItem(*tree(), QStringLiteral("net.port"));
    QVERIFY(item && item->parent());
    // The group is collapsed first, so the double click has to expand it to show the item.
    item->parent()->setExpanded(false);
    const QByteArray before = tree()->format->encode();

    bool closed = false;
    compareWith(QStringLiteral("other.xml"), {[&](QWidget *w) {
        QTreeWidget *list = listOf(w);
        QCOMPARE(list->topLevelItemCount(), 1);
        const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
        // A press comes before the double click, as with a real mouse.
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Read inside the handler: the double click itself must close the dialog.
        closed = !w->isVisible();
    }});
    QVERIFY(closed);
    QCOMPARE(tree()->currentItem(), item);
    for (QTreeWidgetItem *group = item->parent(); group; group = group->parent())
        QVERIFY(group->isExpanded());
    QCOMPARE(tree()->format->encode(), before);
}

void tst_CompareCommands::compareWithDevice_data()
{
    QTest::addColumn<QByteArray>("softwareId");
    QTest::addColumn<bool>("goodImage");
    // An empty message means the compare dialog is expected instead of a message box.
    QTest::addColumn<QString>("message"); // empty: the compare dialog
    QTest::newRow("device differs") << QByteArray("KRC-200_v3") << true << QString();
    QTest::newRow("other variant") << QByteArray("KRC-200_v4") << true << QString();
    QTest::newRow("bad image") << QByteArray("KRC-200_v3") << false << "Error: Binary data format error.";
    QTest::newRow("unknown format") << QByteArray("KRC-300_v1") << true
                                    << "Error: Can't get device descriptor.\nNo Internet connection ?";
    // With no software ID the simulator still runs, but the port setting is pointed at a path that
    // does not exist.
    QTest::newRow("no device") << QByteArray() << true << "Error: COM-port error.";
}

void tst_CompareCommands::compareWithDevice()
{
    QFETCH(QByteArray, softwareId);
    QFETCH(bool, goodImage);
    QFETCH(QString, message);
    DevSimConfig config;
    if (!softwareId.isEmpty())
        config.softwareId = softwareId;
    {
        ConfTree scratch;
        QVERIFY(scratch.openFile(QStringLiteral("plant.xml")));
        // For v4 the device holds a v4 image, so the comparison spans two formats.
        if (softwareId == "KRC-200_v4")
            QVERIFY(scratch.convert(QStringLiteral("KRC-200_v4")));
        scratch.format->varByName(QStringLiteral("device.name"))->text = QStringLiteral("Pump station 7");
        config.image = scratch.format->encode();
    }
    if (!goodImage)
        config.image[config.image.size() - 1] = char(config.image.at(config.image.size() - 1) ^ 0x55);
    startSim(config);
    // Overrides the port that startSim stored, so the window fails to open the line.
    if (softwareId.isEmpty())
        QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
            .setValue(QStringLiteral("Link/COMPort"), m_dir->filePath(QStringLiteral("no-such-port")));
    openSample();
    const QByteArray before = tree()->format->encode();

    ModalDriver driver;
    QStringList boxes;
    QStringList shownRows;
    QString source;
    // A format that is not stored locally brings up the download dialog; the server holds its 404
    // until that dialog has been seen, and release lets it answer.
    if (softwareId == "KRC-300_v1")
        driver.push(ModalDriver::expect("FormatDL", [this]() { m_server->release(); }));
    if (message.isEmpty())
        driver.push([&](QWidget *w) {
            QCOMPARE(w->objectName(), QStringLiteral("CompareDialog"));
            source = labelText(w, "labelSource");
            shownRows = rows(w);
            QMetaObject::invokeMethod(w, "reject");
        });
    else
        driver.push(note(&boxes));
    action(QStringLiteral("&Compare with device"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(boxes, message.isEmpty() ? QStringList() : QStringList{message});
    // "IR" is identification then one read; with no port nothing reaches the device.
    QCOMPARE(m_sim->commands(), softwareId.isEmpty() ? QByteArray() : QByteArray("IR"));
    if (message.isEmpty()) {
        QCOMPARE(source, QStringLiteral("This configuration (format KRC-200_v3) compared with the device (format %1).")
                             .arg(QLatin1String(softwareId)));
        QVERIFY(shownRows.contains(QStringLiteral("Device / Name|device.name|Boiler room controller|Pump station 7")));
        // Rows with "(absent)" appear only when the device's format is not the loaded one.
        QCOMPARE(shownRows.filter(QStringLiteral("(absent)")).isEmpty(), softwareId == "KRC-200_v3");
    }
    // The device's configuration never reaches the tree by itself.
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    QCOMPARE(tree()->format->encode(), before);
    // The command is enabled again once it finishes.
    QVERIFY(action(QStringLiteral("&Compare with device"))->isEnabled());
}

void tst_CompareCommands::verifyUpload_data()
{
    QTest::addColumn<QVariant>("setting"); // "Device/VerifyUpload"; invalid: not stored
    QTest::addColumn<int>("fault"); // 0 none, 1 a byte changed in store, 2 read-back fails, 3 a float's low
                                    // byte changed in store, with the CRC of what the device keeps
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<QString>("message");

    // "IWIR" is the upload's identify and write followed by the check's identify and read; with
    // checking off only "IW" remains.
    QTest::newRow("checked by default") << QVariant() << 0 << QByteArray("IWIR") << "Information: Transfer ok.";
    QTest::newRow("check turned off") << QVariant(false) << 0 << QByteArray("IW") << "Information: Transfer ok.";
    QTest::newRow("off, device changes a byte") << QVariant(false) << 1 << QByteArray("IW")
                                                << "Information: Transfer ok.";
    // The device name's first byte comes back changed (0xBD in the format's
    // CP1251): one variable differs, although the CRC no longer fits either.
    QTest::newRow("device changes a byte") << QVariant(true) << 1 << QByteArray("IWIR")
        << "Warning: The device holds other values than were uploaded:\n"
           "Device / Name (device.name): written Boiler room controller, read back \u0405oiler room controller";
    // The texts read alike: the bytes say what differs. The CRC the device
    // computed follows from the value and is said to.
    QTest::newRow("device keeps a float a little off") << QVariant(true) << 3 << QByteArray("IWIR")
        << "Warning: The device holds other values than were uploaded:\n"
           "Service / Sensor 1 correction (calibration[0]): written -0.25 °C [00 00 80 be], "
           "read back -0.25 °C [ff 00 80 be]\n"
           "(crc): written %1, read back %2 (follows from the differences above)";
    QTest::newRow("read-back fails") << QVariant(true) << 2 << QByteArray("IWIR")
        << "Error: The configuration was uploaded, but reading it back failed:\nProtocol error.";
}

void tst_CompareCommands::verifyUpload()
{
    QFETCH(QVariant, setting);
    QFETCH(int, fault);
    QFETCH(QByteArray, commands);
    QFETCH(QString, message);
    DevSimConfig config;
    if (fault == 1)
        config.corruptStoredByte = 2; // after the length field: device.name's first character
    if (fault == 2)
        config.outOfSequenceBlock = 1; // of what the device sends
    if (fault == 3) {
        ConfTree scratch;
        QVERIFY(scratch.openFile(QStringLiteral("plant.xml")));
        const QByteArray sample = scratch.format->encode();
        // -0.25 as a little-endian float is 00 00 80 be; its position in the sample image is the
        // byte the device changes to 0xFF.
        config.corruptStoredByte = int(sample.indexOf(QByteArray::fromHex("000080be"))); // calibration[0], -0.25
        QVERIFY(config.corruptStoredByte > 0);
        // The device recomputes its CRC, so the read-back image is valid and only the value
        // differs.
        config.storedCrcRecomputed = true;
        QByteArray kept = sample;
        kept[config.corruptStoredByte] = char(0xFF);
        // CRC-16 starting at 0xFFFF over all but the last two bytes, stored low byte first: the
        // CRC the device now keeps.
        const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(kept.constData()), int(kept.size()) - 2);
        kept[kept.size() - 2] = char(crc & 0xFF);
        kept[kept.size() - 1] = char(crc >> 8);
        // Fills in the written and read-back CRCs, each as two hex bytes separated by a space.
        message = message.arg(QString::fromLatin1(sample.right(2).toHex(' ')), QString::fromLatin1(kept.right(2).toHex(' ')));
    }
    startSim(config);
    // An invalid QVariant leaves the setting unset, to test the default.
    if (setting.isValid())
        QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
            .setValue(QStringLiteral("Device/VerifyUpload"), setting);
    openSample();
    const QByteArray image = tree()->format->encode();

    ModalDriver driver;
    QStringList boxes;
    driver.push(note(&boxes));
    action(QStringLiteral("&Upload configuration"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(boxes, QStringList{message});
    QCOMPARE(m_sim->commands(), commands);
    // Only the start of what the device received is compared with the image.
    QVERIFY(m_sim->receivedImage().startsWith(image));
    // Checking changes nothing in the tree, whatever it found.
    QCOMPARE(tree()->format->encode(), image);
    QVERIFY(action(QStringLiteral("&Upload configuration"))->isEnabled());
}

void tst_CompareCommands::convertToFormat_data()
{
    // An empty answer rejects the input dialog.
    QTest::addColumn<QString>("answer"); // empty: the question is cancelled
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("treeId");

    QTest::newRow("next variant") << "KRC-200_v4"
        << QStringList{"Conversion report: Convertion finished.\nDon't forget to check configuration before upload !"}
        << "KRC-200_v4";
    QTest::newRow("cancelled") << "" << QStringList() << "KRC-200_v3";
    QTest::newRow("unknown format") << "KRC-200_v9" << QStringList{"Warning: Convertion failed."} << "KRC-200_v3";
}

void tst_CompareCommands::convertToFormat()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, treeId);
    openSample();

    ModalDriver driver;
    QStringList boxes, offered;
    QString counts;
    QStringList reportRows;
    driver.push([&](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        QVERIFY2(input, w->metaObject()->className());
        QCOMPARE(input->windowTitle(), QStringLiteral("Convert to format"));
        QCOMPARE(input->labelText(), QStringLiteral("Format id:"));
        offered = input->comboBoxItems();
        if (answer.isEmpty()) {
            input->reject();
            return;
        }
        input->setTextValue(answer);
        input->accept();
    });
    // KRC-200_v9 is not in the folder, so the download dialog appears, and the server then answers
    // 404.
    if (answer == QLatin1String("KRC-200_v9"))
        driver.push(ModalDriver::expect("FormatDL", [this]() { m_server->release(); }));
    // A successful conversion shows the report dialog instead of a message box.
    if (treeId == QLatin1String("KRC-200_v4"))
        driver.push([&](QWidget *w) {
            QCOMPARE(w->objectName(), QStringLiteral("ConversionReportDialog"));
            QCOMPARE(w->parentWidget(), m_window.get());
            boxes << w->windowTitle() + QStringLiteral(": ") + labelText(w, "labelMessage");
            counts = labelText(w, "labelCounts");
            reportRows = rows(w);
            QMetaObject::invokeMethod(w, "accept");
        });
    else if (!messages.isEmpty())
        driver.push(note(&boxes));
    action(QStringLiteral("Con&vert to format…"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(boxes, messages);
    // The store's other formats are offered; the loaded one is not.
    QVERIFY(offered.contains(QStringLiteral("KRC-200_v4")));
    // The loaded format is not offered as a target.
    QVERIFY(!offered.contains(QStringLiteral("KRC-200_v3")));
    QCOMPARE(tree()->formatId, treeId);
    if (treeId != QLatin1String("KRC-200_v4")) {
        // A failed or cancelled conversion leaves the tree in v3, where device.language still
        // exists.
        QCOMPARE(itemText(QStringLiteral("device.language")), QStringLiteral("English"));
        return;
    }

    // A word that became a byte or a float, a byte with a unit that became
    // a string, a word that became a dword: altered, though the numbers stay.
    QCOMPARE(counts, QStringLiteral("From KRC-200_v3 to KRC-200_v4: 76 carried, 7 altered, 2 dropped, 25 zeroed."));
    const QString all = reportRows.join(QLatin1Char('\n'));
    QVERIFY2(reportRows.contains(QStringLiteral("dropped|Device / Display language|device.language|English|")),
             qPrintable(all));
    QVERIFY2(reportRows.contains(QStringLiteral("zeroed|Network / Host name|net.hostname||")), qPrintable(all));
    QVERIFY2(reportRows.contains(QStringLiteral("altered|Network / Time zone|net.timezone|1 h|1")), qPrintable(all));
    // The new slots' relay is 1 to 4: zero needs setting.
    QVERIFY2(reportRows.contains(
                 QStringLiteral("zeroed (below minimum 1)|Schedule / Slot 9 / Relay|schedule[8].relay||0 ")),
             qPrintable(all));
    // Within a kind, in the tree's order: Slot 9 before Slot 10 before Slot 11.
    const QStringList enabled = reportRows.filter(QStringLiteral(" / Enabled|schedule["));
    QCOMPARE(enabled, (QStringList{"zeroed|Schedule / Slot 9 / Enabled|schedule[8].enabled||off",
                                   "zeroed|Schedule / Slot 10 / Enabled|schedule[9].enabled||off",
                                   "zeroed|Schedule / Slot 11 / Enabled|schedule[10].enabled||off",
                                   "zeroed|Schedule / Slot 12 / Enabled|schedule[11].enabled||off"}));
    // Zeroed rows follow the tree's order: Network comes before Relays.
    QVERIFY(reportRows.indexOf(QRegularExpression(QStringLiteral("^zeroed\\|Network /.*")))
            < reportRows.indexOf(QRegularExpression(QStringLiteral("^zeroed\\|Relays /.*"))));

    // The tree marks as changed exactly what the report lists as altered or zeroed.
    QStringList reported;
    for (const QString &row : reportRows) {
        // Dropped variables no longer exist in the tree; field 2 of each row is the variable name.
        if (!row.startsWith(QLatin1String("dropped")))
            reported << row.section(QLatin1Char('|'), 2, 2);
    }
    QStringList marked;
    for (const ConfVar *var : std::as_const(tree()->format->vars)) {
        // Structs are groups, not values; changes are tracked by offset.
        if (var->type != ConfVar::Struct && tree()->isChanged(var->offset))
            marked << var->name;
    }
    reported.sort();
    marked.sort();
    QCOMPARE(marked, reported);
    // A value present in both formats comes across unchanged.
    QCOMPARE(itemText(QStringLiteral("device.name")), QStringLiteral("Boiler room controller"));
}

QTEST_MAIN(tst_CompareCommands)
#include "tst_comparecommands.moc"
