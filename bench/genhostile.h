#ifndef KORVANA_BENCH_GENHOSTILE_H
#define KORVANA_BENCH_GENHOSTILE_H

// Generates hostile XML files: format descriptions and configuration files
// that are built to stall or bloat a reader. Every one of them must be
// refused quickly and cheaply; bench_hostile runs them through the loaders.

#include <QByteArray>

namespace genhostile {

// A small sound format description of id "h": one byte "a". Hostile
// configuration files name it, so that File|Open gets as far as their values.
inline QByteArray format(const QByteArray &tree = "<Var var=\"a\"/>")
{
    return "<D id=\"h\"><Format><byte name=\"a\"/></Format><Tree>" + tree + "</Tree></D>\n";
}

// attributes="" a0="" a1="" ... of one element.
inline QByteArray attributes(int count, const QByteArray &prefix = "a")
{
    QByteArray text;
    text.reserve(count * 10);
    for (int i = 0; i < count; ++i)
        text += " " + prefix + QByteArray::number(i) + "=\"\"";
    return text;
}

// A configuration file whose one "Var" has `count` attributes.
inline QByteArray crowdedElement(int count)
{
    return "<Configuration id=\"h\"><Var name=\"a\" value=\"1\"" + attributes(count) + "/></Configuration>\n";
}

// A configuration file of `count` "Var" elements, as a save writes them.
inline QByteArray manyVars(int count)
{
    QByteArray text = "<!DOCTYPE Configuration>\n<Configuration id=\"h\">\n";
    text.reserve(count * 40);
    for (int i = 0; i < count; ++i)
        text += "<Var name=\"v" + QByteArray::number(i) + "\" value=\"1\"/>\n";
    return text + "</Configuration>\n";
}

// A configuration file of `count` comments.
inline QByteArray manyComments(int count)
{
    return "<Configuration id=\"h\">" + QByteArray("<!---->").repeated(count) + "</Configuration>\n";
}

// Elements at the attribute bound of one element, `elements` of them.
inline QByteArray manyAttributes(int elements, int perElement)
{
    const QByteArray one = "<Var" + attributes(perElement) + "/>";
    return "<Configuration id=\"h\">" + one.repeated(elements) + "</Configuration>\n";
}

// `depth` nested elements.
inline QByteArray deepNesting(int depth)
{
    return "<Configuration id=\"h\">" + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth)
        + "</Configuration>\n";
}

// Entities that expand to `copies` x 4000 characters.
inline QByteArray entities(int copies)
{
    return "<!DOCTYPE Configuration [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>\n<Configuration id=\"h\">"
        + QByteArray("&e;").repeated(copies) + "</Configuration>\n";
}

// A macro used with `count` parameters, each filling its own placeholder.
inline QByteArray macroParameters(int count)
{
    QByteArray def = "<Def template=\"m\" var=\"a\">";
    for (int i = 0; i < count; ++i)
        def += "%p" + QByteArray::number(i) + "%";
    def += "</Def>";
    return format(def + "<Var template=\"m\"" + attributes(count, "p") + "/>");
}

// Macros that use the one below `fan` times, `levels` deep: fan^levels
// items from a few hundred bytes. With `distinct`, every use passes its own
// path as a parameter, so that no two expansions have the same text; with
// `markup` as well, that path holds a quote, so that every expansion has to
// be parsed.
inline QByteArray macroFanOut(int levels, int fan, bool distinct = false, bool markup = false)
{
    const QByteArray separator = markup ? "'" : ".";
    QByteArray tree = distinct ? "<Def template=\"l0\" var=\"a\" name=\"%n%\"/>" : "<Def template=\"l0\" var=\"a\"/>";
    for (int k = 1; k <= levels; ++k) {
        tree += "<Def template=\"l" + QByteArray::number(k) + "\">";
        for (int i = 0; i < fan; ++i) {
            tree += k == 1 ? "<Var template=\"l0\"" : "<Group template=\"l" + QByteArray::number(k - 1) + "\"";
            tree += distinct ? " n=\"%n%" + separator + QByteArray::number(i) + "\"/>" : "/>";
        }
        tree += "</Def>";
    }
    tree += "<Group template=\"l" + QByteArray::number(levels) + (distinct ? "\" n=\"0\"/>" : "\"/>");
    return format(tree);
}

// Like macroFanOut, but every expansion of the lowest macro is a group
// with a description of `textSize` characters: the expansions' total text
// grows, not the items.
inline QByteArray macroTotal(int levels, int fan, int textSize)
{
    QByteArray tree = "<Def template=\"l0\"><Desc>" + QByteArray(textSize, 'x') + "</Desc></Def>";
    for (int k = 1; k <= levels; ++k) {
        tree += "<Def template=\"l" + QByteArray::number(k) + "\">";
        tree += ("<Group template=\"l" + QByteArray::number(k - 1) + "\"/>").repeated(fan) + "</Def>";
    }
    tree += "<Group template=\"l" + QByteArray::number(levels) + "\"/>";
    return format(tree);
}

// One macro whose placeholder, repeated `repeats` times, is filled with a
// value of `valueSize` characters.
inline QByteArray macroText(int repeats, int valueSize)
{
    return format("<Def template=\"big\"><Desc>" + QByteArray("%p%").repeated(repeats) + "</Desc></Def>"
                  "<Group template=\"big\" p=\"" + QByteArray(valueSize, 'y') + "\"/>");
}

// A tree of `count` plain items.
inline QByteArray manyItems(int count)
{
    return format(QByteArray("<Var var=\"a\"/>").repeated(count));
}

} // namespace genhostile

#endif
