/*
 * Builds a separate ConfFormat whose variable map points at copies of the original's records,
 * which are held in a deque; the destructor empties that map so the format never points at them
 * once they are gone.
 */
#include "formatcopy.h"

FormatCopy::FormatCopy(const ConfFormat &original) : m_format(original.id)
{
    m_format.encoding = original.encoding;
    m_format.size = original.size;
    for (auto it = original.vars.cbegin(); it != original.vars.cend(); ++it)
        add(it.key(), *it.value());
}

FormatCopy::FormatCopy(const ConfFormat &original, const QStringList &names) : m_format(original.id)
{
    m_format.encoding = original.encoding;
    m_format.size = original.size;
    for (const QString &name : names) {
        if (const ConfVar *var = original.vars.value(name))
            add(name, *var);
    }
}

FormatCopy::~FormatCopy()
{
    // The records belong to this object, not to the format.
    m_format.vars.clear();
}

void FormatCopy::add(const QString &name, const ConfVar &var)
{
    // Appending to a deque keeps the addresses of earlier records, so the pointers already in the
    // map stay valid.
    m_copies.push_back(var);
    m_format.vars.insert(name, &m_copies.back());
}
