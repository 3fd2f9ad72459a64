#ifndef KORVANA_FORMATSTORE_H
#define KORVANA_FORMATSTORE_H

#include "xmlfile.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class ConfFormat;

// Walks the children of a format description's root with the loader's
// structure checks, in document order: at most one "Format", then at most one
// "Tree"; other elements are skipped. onFormat and onTree build their element
// and return false to refuse it. On refusal the loader's console line is
// printed ("Duplicate format", "Error loading format", "Duplicate tree", "No
// format before tree", "Error loading tree", "No format in file", "No tree in
// file") and false is returned.
bool walkFormatDocument(const QDomElement &root, const std::function<bool(const QDomElement &)> &onFormat,
                        const std::function<bool(const QDomElement &)> &onTree);

// Where format descriptions are found and where downloaded ones are stored.
// A description of id X is the file X.xml (or its backup copy X.xml.bak) in
// one of an ordered list of folders; the first folder that holds it wins.
class FormatStore
{
    Q_DECLARE_TR_FUNCTIONS(FormatStore)

public:
    // The list of configuredFolders().
    FormatStore();
    explicit FormatStore(const QStringList &folders);

    // The built-in order: "confxml" in the working directory (existing
    // installations keep their files there), the user's data folder, the
    // system data folders, and the share folder beside the installed program.
    static QStringList defaultFolders();
    // The setting "Formats/Folders" when it is set (it replaces the list),
    // otherwise defaultFolders().
    static QStringList configuredFolders();
    // "korvana-conf/confxml" under the user's writable data location.
    static QString userFolder();

    QStringList folders() const { return m_folders; }
    void setFolders(const QStringList &folders) { m_folders = folders; }
    // Searched after the folders already in the list (the command line's
    // extra folders).
    void appendFolder(const QString &folder);

    // The format server load() fetches from; empty (the default) means the
    // setting "Network/FormatServer" (see FormatFetcher::serverUrl()).
    void setServer(const QUrl &server) { m_server = server; }
    QUrl server() const { return m_server; }
    // Polled while load() fetches; a set flag cancels the fetch.
    void setCancelFlag(const std::atomic_bool *flag) { m_cancelFlag = flag; }

    // Ids name files inside a folder: refused when empty, "." or "..", or
    // holding "/", "\" or control characters.
    static bool isSafeId(const QString &id);
    // isSafeId(), printing the loader's refusal line ("Refusing format id
    // '<id>': not a plain file name", control characters shown as '?') when
    // the id is refused.
    static bool checkId(const QString &id);

    // The description file of the id in the first folder that holds it or its
    // backup copy; empty when none does or the id is not safe.
    QString findFile(const QString &id) const;
    // findFile(), or where a download would put it when no folder holds it:
    // the file the loader reads (and reports on).
    QString lookupFile(const QString &id) const;

    // Folder for downloads: "confxml" when the working directory has one (the
    // name stays relative, as the messages show it), otherwise userFolder().
    static QString downloadFolder();
    // downloadFolder() + "/" + id + ".xml".
    static QString downloadFile(const QString &id);
    // Creates the user's folder when downloads go there and it is missing;
    // false when that fails.
    static bool prepareDownloadFolder();

    // Every description the folders hold: id -> file, the first folder
    // winning, sorted by id.
    QMap<QString, QString> available() const;

    // Reads a description file (with the backup fallback) whose root id must
    // equal id and builds the ConfFormat of its Format element. The document
    // checks and console lines are the window's loader's ("XML error", "Bad
    // ID", "Duplicate format", "Error loading format", "Duplicate tree", "No
    // format before tree", "No format in file", "No tree in file"), except
    // that the Tree element is not built. Null on refusal, with *reason
    // (optional) saying why.
    static std::unique_ptr<ConfFormat> readFormat(const QString &fileName, const QString &id,
                                                  QString *reason = nullptr);
    // The same checks on a document already read.
    static std::unique_ptr<ConfFormat> formatFromDocument(const QDomDocument &document, const QString &id);

    // Finds and reads the description of the id. With fetchMissing, a
    // missing or refused description is fetched once from the format server
    // ("Downloading format..." first) into downloadFile(id) and read again.
    // Null when it cannot be had; *fileName (optional) receives the file
    // last tried, *reason (optional) why it cannot be had.
    std::unique_ptr<ConfFormat> load(const QString &id, bool fetchMissing = false, QString *fileName = nullptr,
                                     QString *reason = nullptr) const;
    // The first step of load(): the description found here, without a fetch.
    // On failure *local (optional) says why the one here is not usable, or
    // is empty when none is here.
    std::unique_ptr<ConfFormat> loadLocal(const QString &id, QString *fileName = nullptr,
                                          QString *local = nullptr) const;

    // Opens a configuration file without a tree, as File|Open does: reads it
    // (with the backup fallback), loads the format its root names (load()
    // with fetchMissing) and applies its values. Null when any step fails;
    // *formatId (optional) receives the id the file names, empty when the
    // file could not be read. *report (optional) tells whether the backup
    // copy was read and why a step failed.
    std::unique_ptr<ConfFormat> openConfiguration(const QString &fileName, bool fetchMissing = false,
                                                  QString *formatId = nullptr, LoadReport *report = nullptr) const;

    // The reasons the user is given, shared with the tree's loader.
    // An id that is no plain file name.
    static QString unsafeIdText(const QString &id);
    // A description whose root names another id, or whose content was refused.
    static QString refusedDocumentText(const QString &fileName, const QDomDocument &document, const QString &id);
    // The format of an id cannot be had. `local`: why the description found
    // here is not usable, empty when none was found; `download`: why the
    // download gave nothing usable, empty when none was tried.
    static QString unavailableText(const QString &id, const QString &local, const QString &download);
    // A file read as a configuration whose root element is `root`.
    static QString notConfigurationText(const QString &fileName, const QString &root);

private:
    // The fetch of load(): null with *reason saying why.
    std::unique_ptr<ConfFormat> fetch(const QString &id, QString *fileName, QString *reason) const;

    QStringList m_folders;
    QUrl m_server;
    const std::atomic_bool *m_cancelFlag = nullptr;
};

#endif
