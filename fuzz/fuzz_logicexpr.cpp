// LogicExpr::create and evaluate over arbitrary texts (UTF-8), checked
// against a plain interpreter of the expression language that parses and
// evaluates the text directly: the compiled program must accept the same
// texts (within its size limits), give the same result for three sets of
// variable values, and list the same variable names.
#include "confformat.h"
#include "fuzzcommon.h"
#include "logicexpr.h"

#include <QStringList>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// One format per value set, filled once in LLVMFuzzerInitialize: set 0 keeps the values
// fuzzAllTypesFormat gives, and sets 1 and 2 change some variables through setValues.
ConfFormat *formats[3];

// ---------------------------------------------------------------------------
// The reference interpreter.

enum Tok { Error, Not, Minus, Or, And, Eq, Ne, Gt, Ge, Lt, Le, LParen, RParen, Number, Ident, End };

// A recursive-descent evaluator. Precedence runs from or (lowest) through and and the comparisons
// to unary not and minus, then primaries. Each binary level recurses on its right side, so "3 > 2
// > 1" is 3 > (2 > 1), which is 3 > 1, which is 1.
struct Interpreter
{
    QString text;
    const ConfFormat *format = nullptr;
    // Index of the next character lex reads in text.
    int pos = 0;
    QString tokenText;
    // A one-token lookahead: giveBack stores a token with its text, and next hands it out again
    // without lexing.
    bool havePeek = false;
    int peeked = Error;
    QString peekedText;

    // Figures the compiled form would need.
    int instructions = 0;
    int constants = 0;
    int depth = 0;
    int maxDepth = 0;
    QStringList names;

    // Only plain spaces are skipped. Any character that starts no token gives Error, and no level
    // accepts Error, so the text fails.
    int lex()
    {
        const int n = text.size();
        while (pos < n && text.at(pos) == QLatin1Char(' '))
            ++pos;
        if (pos >= n)
            return End;
        const QChar c = text.at(pos);
        // Used for '!', '<' and '>': a following '=' is taken too, so "!=" is Ne and "!" alone is
        // Not. A lone '=' is Eq, so "==" lexes as two Eq tokens and fails in primary.
        const auto twoChar = [&](int single, int withEq) {
            ++pos;
            if (pos < n && text.at(pos) == QLatin1Char('=')) {
                ++pos;
                return withEq;
            }
            return single;
        };
        switch (c.unicode()) {
        case '-': ++pos; return Minus;
        case '&': ++pos; return And;
        case '|': ++pos; return Or;
        case '(': ++pos; return LParen;
        case ')': ++pos; return RParen;
        case '=': ++pos; return Eq;
        case '!': return twoChar(Not, Ne);
        case '<': return twoChar(Lt, Le);
        case '>': return twoChar(Gt, Ge);
        default: break;
        }
        const int start = pos;
        // QChar::isDigit also accepts non-ASCII digits. The token text is converted later in
        // primary.
        if (c.isDigit()) {
            while (pos < n && text.at(pos).isDigit())
                ++pos;
            tokenText = text.mid(start, pos - start);
            return Number;
        }
        // A name may hold '[', ']', '.' and '_' after its first letter, so "relay[0].mode" is one
        // token. Keywords match in any case, so "AND" and "NoteQ" become operators and never
        // names.
        if (c.isLetter()) {
            while (pos < n) {
                const QChar d = text.at(pos);
                if (!(d.isLetterOrNumber() || d == QLatin1Char('[') || d == QLatin1Char(']')
                      || d == QLatin1Char('.') || d == QLatin1Char('_')))
                    break;
                ++pos;
            }
            tokenText = text.mid(start, pos - start);
            const QString w = tokenText.toLower();
            if (w == QLatin1String("and")) return And;
            if (w == QLatin1String("or")) return Or;
            if (w == QLatin1String("not")) return Not;
            if (w == QLatin1String("ne") || w == QLatin1String("noteq")) return Ne;
            if (w == QLatin1String("gt")) return Gt;
            if (w == QLatin1String("ge")) return Ge;
            if (w == QLatin1String("lt")) return Lt;
            if (w == QLatin1String("le")) return Le;
            return Ident;
        }
        return Error;
    }

    int next()
    {
        if (havePeek) {
            havePeek = false;
            tokenText = peekedText;
            return peeked;
        }
        return lex();
    }

    void giveBack(int t)
    {
        havePeek = true;
        peeked = t;
        peekedText = tokenText;
    }

    // Each level returns false on a syntax error; the value goes to *v.
    bool orLevel(qint32 *v)
    {
        qint32 a;
        if (!andLevel(&a))
            return false;
        const int t = next();
        if (t != Or) {
            giveBack(t);
            *v = a;
            return true;
        }
        qint32 b;
        if (!orLevel(&b))
            return false;
        ++instructions;
        *v = (a != 0 || b != 0) ? 1 : 0;
        return true;
    }

    bool andLevel(qint32 *v)
    {
        qint32 a;
        if (!compareLevel(&a))
            return false;
        const int t = next();
        if (t != And) {
            giveBack(t);
            *v = a;
            return true;
        }
        qint32 b;
        if (!andLevel(&b))
            return false;
        ++instructions;
        *v = (a != 0 && b != 0) ? 1 : 0;
        return true;
    }

    bool compareLevel(qint32 *v)
    {
        qint32 a;
        if (!unaryLevel(&a))
            return false;
        const int t = next();
        // Eq through Le are adjacent in Tok, so this range test picks out exactly the six
        // comparison tokens.
        if (t < Eq || t > Le) {
            giveBack(t);
            *v = a;
            return true;
        }
        qint32 b;
        if (!compareLevel(&b))
            return false;
        ++instructions;
        bool r = false;
        switch (t) {
        case Eq: r = a == b; break;
        case Ne: r = a != b; break;
        case Gt: r = a > b; break;
        case Ge: r = a >= b; break;
        case Lt: r = a < b; break;
        case Le: r = a <= b; break;
        }
        *v = r ? 1 : 0;
        return true;
    }

    bool unaryLevel(qint32 *v)
    {
        const int t = next();
        if (t == Not || t == Minus) {
            // depth counts the unary operators and parentheses open at once. maxDepth is the
            // highest value it reaches, and run's caller compares it with MaxNesting.
            maxDepth = qMax(maxDepth, ++depth);
            qint32 a;
            // Keep nesting far beyond any limit from exhausting the stack;
            // such a text is refused by both sides anyway.
            if (depth > 1000 || !unaryLevel(&a))
                return false;
            --depth;
            ++instructions;
            *v = t == Not ? (a == 0 ? 1 : 0) : qint32(0u - quint32(a));
            return true;
        }
        giveBack(t);
        return primary(v);
    }

    bool primary(qint32 *v)
    {
        const int t = next();
        if (t == LParen) {
            maxDepth = qMax(maxDepth, ++depth);
            if (depth > 1000 || !orLevel(v) || next() != RParen)
                return false;
            --depth;
            return true;
        }
        if (t == Number) {
            bool ok = false;
            // With base 10, a number past the qint32 range fails the conversion and is taken as 0;
            // "99999999999" evaluates to 0. Each number counts as one constant and one
            // instruction.
            const qint32 value = tokenText.toInt(&ok, 10);
            *v = ok ? value : 0;
            ++constants;
            ++instructions;
            return true;
        }
        if (t == Ident) {
            *v = format->varValue(tokenText);
            // Names are listed once each, in order of first use, matching the order varNames is
            // checked against.
            if (!names.contains(tokenText))
                names.append(tokenText);
            ++instructions;
            return true;
        }
        return false;
    }

    // False on a syntax error.
    bool run(qint32 *v)
    {
        // The whole text must be used up, so a trailing token such as ")" makes the text fail.
        return orLevel(v) && next() == End;
    }
};

// Set 0 changes nothing. Names that the format lacks are skipped. Sets 1 and 2 reach the integer
// extremes, a float near the float maximum, a NaN, and string and file values.
void setValues(ConfFormat &f, int set)
{
    // Each setter finds the variable by name and writes only its own kind of value.
    auto setInt = [&](const char *name, qint32 value) {
        if (ConfVar *v = f.varByName(QString::fromLatin1(name)))
            v->value = value;
    };
    auto setFloat = [&](const char *name, float value) {
        if (ConfVar *v = f.varByName(QString::fromLatin1(name)))
            v->fvalue = value;
    };
    auto setText = [&](const char *name, const QString &value) {
        if (ConfVar *v = f.varByName(QString::fromLatin1(name)))
            v->text = value;
    };
    auto setData = [&](const char *name, const QByteArray &value) {
        if (ConfVar *v = f.varByName(QString::fromLatin1(name))) {
            v->data = value;
            v->dataLength = int(value.size());
        }
    };
    if (set == 1) {
        setInt("on", 1);
        setInt("mode", 2);
        setInt("level", -5);
        setInt("w[0]", 65535);
        setInt("d", INT_MIN);
        setInt("t", 600);
        setInt("addr", -939524086);
        setInt("relay[0].mode", 1);
        setInt("relay[1].enabled", 1);
        setFloat("f", -2.7f);
        setFloat("g", 0.5f);
        setText("s", QStringLiteral("abc"));
        setData("blob", QByteArray("\x01\x02\x03", 3));
    } else if (set == 2) {
        setInt("flag", 1);
        setInt("d", INT_MAX);
        setInt("level", 1);
        setInt("w[1]", 1);
        setInt("w[2]", 2);
        setInt("relay[1].mode", -1);
        setFloat("f", 3e38f);
        setFloat("g", std::numeric_limits<float>::quiet_NaN());
        setText("label", QStringLiteral("x"));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetup();
    for (int i = 0; i < 3; ++i) {
        // Three separate formats, so evaluating under one set never sees the values of another.
        formats[i] = fuzzAllTypesFormat().release();
        setValues(*formats[i], i);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Beyond this the compiled form refuses the text anyway.
    if (size > 4096)
        return 0;
    // Invalid UTF-8 turns into replacement characters, which are neither letters nor digits, so
    // lex returns Error for them.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::unique_ptr<LogicExpr> expr = LogicExpr::create(text);

    // An empty text gets no expression at all.
    if (text.isEmpty()) {
        FUZZ_CHECK(!expr);
        return 0;
    }

    // Parsing and the counts do not depend on variable values, so a refusal on the first set
    // settles every set and the function returns at once.
    for (int i = 0; i < 3; ++i) {
        Interpreter ref;
        ref.text = text;
        ref.format = formats[i];
        qint32 value = 0;
        const bool parsed = ref.run(&value);
        const bool fits = ref.instructions <= LogicExpr::MaxCode && ref.constants <= LogicExpr::MaxConstants
            && ref.maxDepth <= LogicExpr::MaxNesting;
        // A failed parse or a count past a limit must both give a null expression.
        if (!parsed || !fits) {
            // A text the language does not accept, or one too large for the
            // compiled form, compiles to nothing.
            FUZZ_CHECK(!expr);
            return 0;
        }
        FUZZ_CHECK(expr);
        // evaluate gives a bool, so the interpreter's qint32 result is compared as nonzero.
        FUZZ_CHECK(expr->evaluate(*formats[i]) == (value != 0));
        // Names and program length do not depend on values, so they are checked for the first set
        // only.
        if (i == 0) {
            FUZZ_CHECK(expr->varNames() == ref.names);
            FUZZ_CHECK(expr->program().size() == ref.instructions);
        }
    }
    return 0;
}
