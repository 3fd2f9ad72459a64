/*
 * Compiles a small integer expression language into a postfix byte program and evaluates it
 * against a format's variable values. compile resets the state and drives a recursive-descent
 * parser, parseOr down to parsePrimary, over nextToken, with pushBack giving one token of
 * lookahead. Each level emits its operator after its operands; number literals go to constants and
 * identifiers to operandNames in source order. evaluate replays the program on a fixed stack and
 * takes constants and names in that same order, so the three must stay in step.
 */
#include "logicexpr.h"
#include "console.h"

#include "confformat.h"

#include <cstdio>

namespace {

bool isIdentChar(QChar c)
{
    // Identifiers start with a letter (checked by the caller) and may go on with digits, brackets,
    // dots and underscores, so ports[2].mode is one token.
    return c.isLetterOrNumber() || c == QLatin1Char('[') || c == QLatin1Char(']')
        || c == QLatin1Char('.') || c == QLatin1Char('_');
}

bool isComparison(int code)
{
    // Relies on the comparison codes forming the contiguous range TokEqual to TokLessEqual (5 to
    // 10) in the enum.
    return code >= LogicExpr::TokEqual && code <= LogicExpr::TokLessEqual;
}

} // namespace

LogicExpr::LogicExpr(const QString &text) : source(text) {}

std::unique_ptr<LogicExpr> LogicExpr::create(const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it and new is used directly.
    std::unique_ptr<LogicExpr> expr(new LogicExpr(text));
    if (!expr->compile()) {
        consoleOut("LogicExpr: parse error '%s'\n", text.toLocal8Bit().constData());
        return nullptr;
    }
    return expr;
}

QByteArray LogicExpr::program() const
{
    return QByteArray(reinterpret_cast<const char *>(code), codeLength);
}

int LogicExpr::nextToken()
{
    if (pushback != -1) {
        token = savedToken;
        const int held = pushback;
        pushback = -1;
        return held;
    }

    const int length = source.size();
    while (pos < length && source.at(pos) == QLatin1Char(' '))
        ++pos;
    if (pos >= length)
        return TokEnd;

    // !, < and > take a following = to form a two-character comparison, so != gives TokNotEqual
    // while a lone ! gives TokNot.
    const QChar c = source.at(pos++);
    const bool nextIsEqual = pos < length && source.at(pos) == QLatin1Char('=');
    switch (c.unicode()) {
    case '-': return TokMinus;
    case '&': return TokAnd;
    case '|': return TokOr;
    case '(': return TokLeftParen;
    case ')': return TokRightParen;
    case '=': return TokEqual;
    case '!':
        if (nextIsEqual) {
            ++pos;
            return TokNotEqual;
        }
        return TokNot;
    case '<':
        if (nextIsEqual) {
            ++pos;
            return TokLessEqual;
        }
        return TokLess;
    case '>':
        if (nextIsEqual) {
            ++pos;
            return TokGreaterEqual;
        }
        return TokGreater;
    default:
        break;
    }

    // Steps back so the number or word scan starts at c itself; any other character yields
    // TokError without being consumed, which fails the parse.
    --pos;
    const int start = pos;
    if (c.isDigit()) {
        while (pos < length && source.at(pos).isDigit())
            ++pos;
        token = source.mid(start, pos - start);
        return TokNumber;
    }
    if (c.isLetter()) {
        while (pos < length && isIdentChar(source.at(pos)))
            ++pos;
        token = source.mid(start, pos - start);
        // Keywords match case-insensitively, so AND and and both give TokAnd, while token keeps
        // the original spelling.
        const QString word = token.toLower();
        if (word == QLatin1String("and")) return TokAnd;
        if (word == QLatin1String("or")) return TokOr;
        if (word == QLatin1String("not")) return TokNot;
        if (word == QLatin1String("ne") || word == QLatin1String("noteq")) return TokNotEqual;
        if (word == QLatin1String("gt")) return TokGreater;
        if (word == QLatin1String("ge")) return TokGreaterEqual;
        if (word == QLatin1String("lt")) return TokLess;
        if (word == QLatin1String("le")) return TokLessEqual;
        return TokIdent;
    }
    return TokError;
}

void LogicExpr::pushBack(int tokenCode)
{
    pushback = tokenCode;
    savedToken = token;
}

bool LogicExpr::emitCode(int instruction)
{
    if (codeLength >= MaxCode)
        return false;
    code[codeLength++] = static_cast<unsigned char>(instruction);
    return true;
}

bool LogicExpr::parseOr()
{
    if (!parseAnd())
        return false;
    const int t = nextToken();
    // Right recursion: a or b or c emits a, b, c and then two TokOr, so every operand of a chain
    // is on the stack at once during evaluation.
    if (t == TokOr)
        return parseOr() && emitCode(TokOr);
    pushBack(t);
    return true;
}

bool LogicExpr::parseAnd()
{
    if (!parseCompare())
        return false;
    const int t = nextToken();
    if (t == TokAnd)
        return parseAnd() && emitCode(TokAnd);
    pushBack(t);
    return true;
}

bool LogicExpr::parseCompare()
{
    if (!parseUnary())
        return false;
    const int t = nextToken();
    // a < b < c compiles as a, b, c, <, < and so compares a with the 0 or 1 of b < c.
    if (isComparison(t))
        return parseCompare() && emitCode(t);
    pushBack(t);
    return true;
}

bool LogicExpr::parseUnary()
{
    const int t = nextToken();
    if (t == TokNot || t == TokMinus) {
        // Each nested not, minus or parenthesis adds to m_depth; past MaxNesting (64) the parse
        // fails.
        if (++m_depth > MaxNesting)
            return false;
        const bool ok = parseUnary() && emitCode(t);
        --m_depth;
        return ok;
    }
    pushBack(t);
    return parsePrimary();
}

bool LogicExpr::parsePrimary()
{
    const int t = nextToken();
    switch (t) {
    case TokLeftParen: {
        if (++m_depth > MaxNesting)
            return false;
        const bool ok = parseOr() && nextToken() == TokRightParen;
        --m_depth;
        return ok;
    }
    case TokNumber: {
        if (constantCount >= MaxConstants)
            return false;
        bool ok = false;
        // A literal that toInt cannot read, such as one beyond the qint32 range, is stored as 0.
        const qint32 value = token.toInt(&ok, 10);
        constants[constantCount++] = ok ? value : 0;
        return emitCode(TokNumber);
    }
    case TokIdent:
        if (!emitCode(TokIdent))
            return false;
        // Duplicates are kept because evaluate consumes one name per TokIdent instruction.
        operandNames.append(token);
        return true;
    default:
        return false;
    }
}

bool LogicExpr::compile()
{
    codeLength = 0;
    constantCount = 0;
    operandNames.clear();
    m_depth = 0;
    // The whole text must be consumed; a leftover token, such as the second operand of a - b
    // (minus is only unary), fails the compile.
    if (!parseOr() || nextToken() != TokEnd)
        return false;
    // varNames lists each referenced name once, in first-use order.
    m_varNames = operandNames;
    m_varNames.removeDuplicates();
    return true;
}

bool LogicExpr::evaluate(const ConfFormat &format) const
{
    qint32 stack[MaxStack];
    int top = 0; // number of values on the stack
    int nextConstant = 0;
    int nextName = 0;

    // For a > 2 and not b the program is TokIdent, TokNumber, TokGreater, TokIdent, TokNot,
    // TokAnd: push a and 2, replace both with 0 or 1, push b, invert it, then and the two.
    for (int i = 0; i < codeLength; ++i) {
        const int op = code[i];
        switch (op) {
        case TokNumber:
        case TokIdent:
            if (top >= MaxStack)
                return false;
            stack[top++] = op == TokNumber ? constants[nextConstant++]
                                           : format.varValue(operandNames.at(nextName++));
            break;
        case TokNot:
        case TokMinus:
            if (top < 1)
                return false;
            if (op == TokNot)
                stack[top - 1] = stack[top - 1] == 0 ? 1 : 0;
            else // two's complement, so the most negative value stays itself
                stack[top - 1] = static_cast<qint32>(0u - static_cast<quint32>(stack[top - 1]));
            break;
        // Binary operators pop b and overwrite a with the 0 or 1 result, so the stack shrinks by
        // one per instruction.
        default: {
            if (top < 2)
                return false;
            const qint32 b = stack[--top];
            const qint32 a = stack[top - 1];
            bool r = false;
            switch (op) {
            case TokOr: r = a != 0 || b != 0; break;
            case TokAnd: r = a != 0 && b != 0; break;
            case TokEqual: r = a == b; break;
            case TokNotEqual: r = a != b; break;
            case TokGreater: r = a > b; break;
            case TokGreaterEqual: r = a >= b; break;
            case TokLess: r = a < b; break;
            case TokLessEqual: r = a <= b; break;
            default: return false;
            }
            stack[top - 1] = r ? 1 : 0;
            break;
        }
        }
    }
    // An empty stack or a zero result is false; any non-zero value is true, so a bare variable
    // tests for non-zero.
    return top > 0 && stack[top - 1] != 0;
}
