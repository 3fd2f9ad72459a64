/*
 * Builds a configuration format from an XML description: each child element becomes a variable
 * record placed back to back from byte 0, pads skip bytes, array names expand into numbered names,
 * and structures are parsed recursively under a dotted prefix. Records are owned by m_storage and
 * found by full name in vars; once the outermost list is parsed, a second index maps each byte
 * offset, which is the variable's id, to its record. Parsing stops at the first bad element with
 * one console line, and create() then returns null.
 */
#include "confformat.h"
#include "console.h"

#include <cmath>
#include <cstdio>

namespace {

// Parser diagnostics are single console lines.
void say(const char *line)
{
    consoleOut("%s\n", line);
}

// The QString is handed to the format's %s as UTF-8 bytes.
void say(const char *format, const QString &arg)
{
    consoleOut(format, arg.toUtf8().constData());
}

// Integer attribute in base 10; text that is not a number counts as 0.
int intAttr(const QDomElement &e, const QString &name, int def)
{
    if (!e.hasAttribute(name))
        return def;
    bool ok = false;
    const int v = e.attribute(name).toInt(&ok, 10);
    return ok ? v : 0;
}

float floatAttr(const QDomElement &e, const QString &name, float def)
{
    if (!e.hasAttribute(name))
        return def;
    bool ok = false;
    const float v = e.attribute(name).toFloat(&ok);
    // As in intAttr, a missing attribute gives the default but an unreadable one gives 0.
    return ok ? v : 0.0f;
}

// Nothing sane needs more records than two per data byte (a structure and
// its first member); the cap keeps nested arrays of empty structures from
// exhausting memory.
constexpr int MaxRecords = 2 * ConfFormat::MaxDataSize;

} // namespace

ConfFormat::ConfFormat(const QString &formatId) : id(formatId) {}

ConfFormat::~ConfFormat() = default;

std::unique_ptr<ConfFormat> ConfFormat::create(const QString &id, const QDomElement &format)
{
    std::unique_ptr<ConfFormat> f(new ConfFormat(id));
    if (format.hasAttribute(QStringLiteral("encoding")))
        f->encoding = format.attribute(QStringLiteral("encoding"));
    // Variables are placed from byte 0; size grows with each one and ends as the image size.
    f->size = 0;
    // A failed parse discards the partly built format, so callers get either a complete format or
    // null.
    if (!f->parseVarList(QString(), format))
        return nullptr;
    return f;
}

ConfVar *ConfFormat::addVar(const QString &name)
{
    m_storage.push_back(std::make_unique<ConfVar>());
    ConfVar *v = m_storage.back().get();
    v->name = name;
    // The offset is the current end of the image, so a record must be added before size grows by
    // its own size.
    v->offset = size;
    v->encoding = encoding;
    return v;
}

bool ConfFormat::parseVarList(const QString &prefix, const QDomElement &element)
{
    static const QString padTag = QStringLiteral("pad");
    static const QString nameAttr = QStringLiteral("name");
    static const QString sizeAttr = QStringLiteral("size");

    // m_depth counts the structures around this list; parseVarType raises it only around the
    // recursive call.
    if (m_depth >= 256) {
        say("Structures nested too deep");
        return false;
    }

    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == padTag) {
            const int pad = intAttr(child, sizeAttr, 1);
            // A negative pad would move later variables over earlier ones
            // or in front of the image.
            if (pad < 0) {
                say("Bad pad size");
                return false;
            }
            // Comparing with the room left instead of adding keeps a huge pad from overflowing
            // int.
            if (pad > MaxDataSize - size) {
                consoleOut("Format too large (more than %d bytes)\n", MaxDataSize);
                return false;
            }
            size += pad;
            continue;
        }

        if (!child.hasAttribute(nameAttr)) {
            say("No 'name' property");
            return false;
        }
        const QString name = child.attribute(nameAttr);

        QString base = name;
        int count = 0; // 0: a plain variable
        const int bracket = name.indexOf(QLatin1Char('['));
        if (bracket >= 0) {
            if (!name.endsWith(QLatin1Char(']'))) {
                say("Bad array format");
                return false;
            }
            base = name.left(bracket);
            bool ok = false;
            // For "x[3]" the bracket is at 1 and the length 4, so the digits are mid(2, 1), "3";
            // "x[]" gives empty text, which fails.
            count = QStringView(name).mid(bracket + 1, name.size() - bracket - 2).toInt(&ok, 10);
            if (!ok || count < 1 || count > 100) {
                say("Bad array dim");
                return false;
            }
        }

        const int n = count ? count : 1;
        for (int i = 0; i < n; ++i) {
            // Each element of "x[3]" becomes its own record, x[0], x[1] and x[2], each parsed from
            // the same element and placed after the previous one.
            const QString full = count
                ? prefix + base + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')
                : prefix + name;
            if (vars.contains(full)) {
                say("Duplicate var name '%s'\n", full);
                return false;
            }
            // The cap counts every record, structure records included, across all nesting levels.
            if (int(m_storage.size()) >= MaxRecords) {
                say("Too many variables");
                return false;
            }
            ConfVar *v = addVar(full);
            if (!parseVarType(*v, child))
                return false;
            // A structure record keeps size 0 because its members already advanced size during the
            // recursion, so this only limits leaf variables.
            if (v->size > MaxDataSize - size) {
                consoleOut("Format too large (more than %d bytes)\n", MaxDataSize);
                return false;
            }
            vars.insert(full, v);
            size += v->size;
        }
    }
    // Only the outermost call builds the offset index, after every nested member has its final
    // offset.
    if (m_depth == 0)
        buildIdIndex();
    return true;
}

bool ConfFormat::parseVarType(ConfVar &var, const QDomElement &element)
{
    static const QString suffixAttr = QStringLiteral("suffix");
    static const QString minAttr = QStringLiteral("min");
    static const QString maxAttr = QStringLiteral("max");
    static const QString selectAttr = QStringLiteral("select");
    static const QString sizeAttr = QStringLiteral("size");

    const QString tag = element.tagName();

    // Absent min or max leave the whole int range; a select text such as "a|b|c" gives three
    // options.
    auto readInteger = [&](int bytes) {
        var.type = ConfVar::Integer;
        var.size = bytes;
        var.suffix = element.attribute(suffixAttr);
        var.min = intAttr(element, minAttr, INT_MIN);
        var.max = intAttr(element, maxAttr, INT_MAX);
        if (element.hasAttribute(selectAttr))
            var.options = element.attribute(selectAttr).split(QLatin1Char('|'));
        return true;
    };

    auto readSized = [&](ConfVar::Type type, int maxSize) {
        if (!element.hasAttribute(sizeAttr)) {
            say("No 'size' property");
            return false;
        }
        var.type = type;
        // A size below 1 or unreadable becomes 1, and one above maxSize is cut to it: size="300"
        // on a string gives 255.
        var.size = qBound(1, intAttr(element, sizeAttr, 1), maxSize);
        return true;
    };

    if (tag == QLatin1String("bool")) {
        var.type = ConfVar::Integer;
        var.size = 1;
        // Option 0 is the false label and option 1 the true one; a missing label falls back to
        // translated off or on.
        var.options = QStringList{
            element.hasAttribute(QStringLiteral("false")) ? element.attribute(QStringLiteral("false")) : tr("off"),
            element.hasAttribute(QStringLiteral("true")) ? element.attribute(QStringLiteral("true")) : tr("on")};
        return true;
    }
    if (tag == QLatin1String("byte"))
        return readInteger(1);
    if (tag == QLatin1String("word"))
        return readInteger(2);
    if (tag == QLatin1String("dword"))
        return readInteger(4);
    if (tag == QLatin1String("hhmm")) {
        var.type = ConfVar::Hhmm;
        var.size = 2;
        return true;
    }
    if (tag == QLatin1String("ip")) {
        var.type = ConfVar::Ip;
        var.size = 4;
        return true;
    }
    if (tag == QLatin1String("float")) {
        var.type = ConfVar::Float;
        var.size = 4;
        // Beyond 30 digits a fixed-point text only grows, it gets no more exact.
        var.decimals = qBound(0, intAttr(element, QStringLiteral("format"), 1), 30);
        var.suffix = element.attribute(suffixAttr);
        var.fmin = floatAttr(element, minAttr, FLT_MIN);
        var.fmax = floatAttr(element, maxAttr, FLT_MAX);
        return true;
    }
    if (tag == QLatin1String("string"))
        return readSized(ConfVar::String, 255);
    if (tag == QLatin1String("struct")) {
        var.type = ConfVar::Struct;
        // The record itself takes no bytes, so its offset is that of its first member.
        var.size = 0;
        ++m_depth;
        const bool ok = parseVarList(var.name + QLatin1Char('.'), element);
        --m_depth;
        return ok;
    }
    if (tag == QLatin1String("file")) {
        if (!readSized(ConfVar::File, 10240))
            return false;
        // The field starts with a 2-byte length; anything smaller could not hold it.
        var.size = qMax(var.size, 2);
        return true;
    }
    say("Bad type '%s'\n", tag);
    return false;
}

void ConfFormat::buildIdIndex()
{
    m_byId.clear();
    m_byId.reserve(vars.size());
    for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
        ConfVar *v = it.value();
        // Structure records are left out because a structure shares its offset with the variable
        // placed at its start; every other record is at least one byte long, so their offsets all
        // differ.
        if (v->type != ConfVar::Struct && !m_byId.contains(v->offset))
            m_byId.insert(v->offset, v);
    }
}

int ConfFormat::varId(const QString &name) const
{
    const ConfVar *v = vars.value(name);
    // The id is the byte offset; an unknown name gives -1.
    return v ? v->offset : -1;
}

QString ConfFormat::varName(int varId) const
{
    const ConfVar *v = var(varId);
    return v ? v->name : QString();
}

int ConfFormat::varValue(const QString &name) const
{
    const ConfVar *v = vars.value(name);
    // An unknown name gives 0, the same as a variable whose value is 0.
    if (!v)
        return 0;
    switch (v->type) {
    case ConfVar::Integer:
    case ConfVar::Hhmm:
    case ConfVar::Ip:
        return v->value;
    case ConfVar::Float: {
        // Truncate toward zero; saturate where an int cannot hold the number.
        const double f = std::trunc(double(v->fvalue));
        if (std::isnan(f))
            return 0;
        if (f >= 2147483647.0)
            return INT_MAX;
        if (f <= -2147483648.0)
            return INT_MIN;
        return int(f);
    }
    case ConfVar::String:
        // Strings and files report their current length, not a stored number.
        return v->text.size();
    case ConfVar::File:
        return v->dataLength;
    case ConfVar::Struct:
    case ConfVar::Pad:
        break;
    }
    return 0;
}

ConfVar *ConfFormat::var(int varId)
{
    return m_byId.value(varId);
}

const ConfVar *ConfFormat::var(int varId) const
{
    return m_byId.value(varId);
}

ConfVar *ConfFormat::varByName(const QString &name)
{
    return vars.value(name);
}

const ConfVar *ConfFormat::varByName(const QString &name) const
{
    return vars.value(name);
}
