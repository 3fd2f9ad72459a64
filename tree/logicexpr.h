#ifndef KORVANA_LOGICEXPR_H
#define KORVANA_LOGICEXPR_H

#include <QString>
#include <QStringList>

#include <memory>

class ConfFormat;

// A compiled "enabled" or "visible" expression of the property tree: a small
// integer-only language compiled once into a postfix program and evaluated
// against the current values of a format.
class LogicExpr
{
public:
    // Token codes; operators and operands double as instruction codes.
    enum Token : unsigned char {
        TokError = 0,
        TokNot = 1,
        TokMinus = 2,
        TokOr = 3,
        TokAnd = 4,
        TokEqual = 5,
        TokNotEqual = 6,
        TokGreater = 7,
        TokGreaterEqual = 8,
        TokLess = 9,
        TokLessEqual = 10,
        TokLeftParen = 11,
        TokRightParen = 12,
        TokNumber = 13,
        TokIdent = 14,
        TokEnd = 15
    };

    static constexpr int MaxCode = 64;
    static constexpr int MaxConstants = 32;
    static constexpr int MaxStack = 32;
    // Parentheses and unary operators nest through recursion; deeper input is
    // refused so that no text can exhaust the call stack.
    static constexpr int MaxNesting = 64;

    // Null for an empty text (silently) or a text that does not compile
    // ("LogicExpr: parse error '%s'" on standard output).
    static std::unique_ptr<LogicExpr> create(const QString &text);

    bool evaluate(const ConfFormat &format) const;
    const QStringList &varNames() const { return m_varNames; }
    const QString &text() const { return source; }

    // The compiled program, for inspection.
    QByteArray program() const;

private:
    explicit LogicExpr(const QString &text);

    bool compile();
    int nextToken();
    void pushBack(int code);
    bool parseOr();
    bool parseAnd();
    bool parseCompare();
    bool parseUnary();
    bool parsePrimary();
    bool emitCode(int code);

    QString source;
    int pos = 0;
    int pushback = -1;
    QString token;
    QString savedToken;
    unsigned char code[MaxCode] = {};
    quint8 codeLength = 0;
    QStringList operandNames;
    qint32 constants[MaxConstants] = {};
    int constantCount = 0;
    QStringList m_varNames;

    int m_depth = 0; // current parse nesting
};

#endif
