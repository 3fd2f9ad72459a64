#include "confformat.h"

ConfFormat::ConfFormat(const QString &formatId) : id(formatId) {}
ConfFormat::~ConfFormat() = default;

std::unique_ptr<ConfFormat> ConfFormat::create(const QString &, const QDomElement &) { return nullptr; }
bool ConfFormat::parseVarList(const QString &, const QDomElement &) { return false; }
bool ConfFormat::parseVarType(ConfVar &, const QDomElement &) { return false; }
int ConfFormat::varId(const QString &) const { return -1; }
QString ConfFormat::varName(int) const { return QString(); }
int ConfFormat::varValue(const QString &) const { return 0; }
ConfVar *ConfFormat::var(int) { return nullptr; }
const ConfVar *ConfFormat::var(int) const { return nullptr; }
ConfVar *ConfFormat::varByName(const QString &) { return nullptr; }
const ConfVar *ConfFormat::varByName(const QString &) const { return nullptr; }
int ConfFormat::encode(unsigned char *, int) const { return -1; }
QByteArray ConfFormat::encode() const { return QByteArray(); }
bool ConfFormat::decode(const unsigned char *, int) { return false; }
QDomDocument ConfFormat::toXml() const { return QDomDocument(); }
bool ConfFormat::fromXml(const QDomDocument &, bool) { return false; }
bool ConfFormat::save(const QString &) const { return false; }
bool ConfFormat::load(const QString &) { return false; }
QString ConfFormat::valueText(int) const { return QString(); }
QString ConfFormat::varText(const ConfVar *) const { return QString(); }
ConfVar *ConfFormat::addVar(const QString &) { return nullptr; }
void ConfFormat::buildIdIndex() {}
