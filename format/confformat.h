#ifndef KORVANA_CONFFORMAT_H
#define KORVANA_CONFFORMAT_H

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cfloat>
#include <climits>
#include <memory>
#include <vector>

class QWidget;

// One variable of a device's configuration image: its place, its type with
// the type's attributes, and its current value.
struct ConfVar
{
    enum Type {
        Integer, // bool, byte, word, dword
        Hhmm,    // minutes since midnight
        Ip,      // IPv4 address, octets in memory order
        Float,
        String,
        Struct,  // only names a group of members; size 0
        File,    // opaque byte block behind a 16-bit length
        Pad      // exists only while parsing, never stored
    };

    qint32 offset = 0;          // byte position in the data area; also the variable's id
    qint32 size = 0;            // bytes occupied; 0 for a structure record
    QString name;               // full name, equal to its key in ConfFormat::vars
    Type type = Integer;
    qint32 value = 0;           // integer, hhmm, ip
    qint32 min = INT_MIN;       // editor bounds (byte, word, dword)
    qint32 max = INT_MAX;
    QStringList options;        // option texts; value indexes them when not empty
    float fvalue = 0.0f;
    float fmin = FLT_MIN;       // smallest positive normal value, as the device tools expect
    float fmax = FLT_MAX;
    qint32 decimals = 1;        // digits after the point of a float
    QString suffix;             // unit text after an integer or float
    QString text;               // string value
    QString encoding = QStringLiteral("CP1251"); // codec name of the format's strings
    qint32 dataLength = 0;      // always data.size()
    QByteArray data;            // file value

    // What a string variable keeps of a text: its first size - 1 characters
    // (a surrogate pair counting as one), fewer where their encoding would
    // take more than size - 1 bytes; never part of a character.
    QString fittedText(const QString &input) const;
};

// A string value with characters its format's encoding cannot represent:
// the variable's full name and those characters, each once, in order.
struct UnencodableValue
{
    QString name;
    QString characters;
};

// The loaded format: the variables of one device model's configuration image
// with their current values.
class ConfFormat : public QObject
{
    Q_OBJECT

public:
    // Largest data size whose image (size + 4 bytes) still fits the
    // 16-bit length field and the 65536-byte buffer of the file command.
    static constexpr int MaxDataSize = 65532;
    // Largest data size a device can hold (its image buffer is 16384 bytes).
    static constexpr int MaxDeviceDataSize = 16380;

    QString id;
    // Every variable by full name (structure records included, pads excluded),
    // in the toolkit's string order. The records are owned by this object;
    // the pointers stay valid for its whole life.
    QMap<QString, ConfVar *> vars;
    QString encoding = QStringLiteral("CP1251");
    qint32 size = 0;

    explicit ConfFormat(const QString &id = QString());
    ~ConfFormat() override;

    // Builds a format from a "Format" element; null when it was rejected
    // (the reason was printed on standard output).
    static std::unique_ptr<ConfFormat> create(const QString &id, const QDomElement &format);

    bool parseVarList(const QString &prefix, const QDomElement &element);
    bool parseVarType(ConfVar &var, const QDomElement &element);

    // Lookups. Ids are offsets; an id lookup finds the first non-structure
    // variable in name order with that offset.
    int varId(const QString &name) const;
    QString varName(int id) const;
    int varValue(const QString &name) const;
    ConfVar *var(int id);
    const ConfVar *var(int id) const;
    ConfVar *varByName(const QString &name);
    const ConfVar *varByName(const QString &name) const;

    // Binary image: size + 4 bytes (length, data area, CRC). encode returns
    // the image length, or -1 without writing anything when capacity is too small.
    int imageSize() const { return size + 4; }
    int encode(unsigned char *buffer, int capacity) const;
    QByteArray encode() const;
    bool decode(const unsigned char *buffer, int length);

    // Configuration XML documents and files.
    QDomDocument toXml() const;
    bool fromXml(const QDomDocument &document, bool checkId);
    bool save(const QString &fileName) const;
    bool load(const QString &fileName);

    // The string values whose characters the encoding cannot represent (in
    // the image they would become '?'), in name order.
    QList<UnencodableValue> unencodableValues() const;
    // Characters for a message: "'☃' (U+2603), U+0007".
    static QString characterNames(const QString &characters);

    // Display text of a value.
    QString valueText(int id) const;
    QString varText(const ConfVar *var) const;

    // Sets a value from text by the editors' rules: integers within min..max,
    // floats within fmin..fmax at `decimals` digits, "h:mm", "a.b.c.d", an
    // option by its text or its 0-based index (a two-option choice such as a
    // bool also by on/off/true/false), strings cut by fittedText and refused
    // when their encoding lacks a character, "@path" for a file. Nothing may
    // follow the value. False leaves the value unchanged, the reason in *error.
    static bool setVarText(ConfVar *var, const QString &text, QString *error = nullptr);
    // A file value from a file of at most size - 2 bytes.
    static bool setVarFile(ConfVar *var, const QString &fileName, QString *error = nullptr);

    // Modal editors; they need widgets and live in the tree library.
    bool edit(QWidget *parent, int id, const QString &label);
    bool editVar(QWidget *parent, ConfVar *var, const QString &label);

private:
    static bool setChoiceText(ConfVar *var, const QString &text, QString *error);
    ConfVar *addVar(const QString &name);
    void buildIdIndex();

    std::vector<std::unique_ptr<ConfVar>> m_storage; // owns every record of vars
    QHash<int, ConfVar *> m_byId;                   // first non-structure variable per offset
    int m_depth = 0;                                // struct nesting while parsing
};

#endif
