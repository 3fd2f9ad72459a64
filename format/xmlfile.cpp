#include "xmlfile.h"

bool xmlPreCheck(const QByteArray &, QString *, int *, int *) { return false; }
bool parseXml(const QByteArray &, QDomDocument &, QString *, int *, int *) { return false; }
QDomDocument readXmlFile(const QString &, bool *ok) { if (ok) *ok = false; return QDomDocument(); }
QDomDocument loadXmlFile(const QString &, bool *ok) { if (ok) *ok = false; return QDomDocument(); }
bool saveXmlFile(const QDomDocument &, const QString &) { return false; }
