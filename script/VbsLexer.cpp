/*
 * Turns VBScript source into tokens one at a time on each Next call, skipping blanks, ' and Rem
 * comments and underscore line continuations, and giving every token its line and 1-based column.
 * Errors are thrown at once as EVbsCompileError, with a description looked up from the error
 * number. FPrev, the kind of the last token returned, decides whether a dot starts a number and
 * whether a word after a dot may be a keyword, so tokens must be taken in order from one lexer.
 * Number literals become Integer, Long or Double values according to their size and form.
 */
#include "VbsLexer.h"

#include <QHash>

namespace {

struct TCompileText {
    int Number;
    const char* Text;
};

// Error number to message table; VbsCompileErrorText searches it from the start for each lookup.
constexpr TCompileText kCompileTexts[] = {
    {1001, "Out of memory"},
    {1002, "Syntax error"},
    {1005, "Expected '('"},
    {1006, "Expected ')'"},
    {1010, "Expected identifier"},
    {1011, "Expected '='"},
    {1012, "Expected 'If'"},
    {1013, "Expected 'To'"},
    {1014, "Expected 'End'"},
    {1015, "Expected 'Function'"},
    {1016, "Expected 'Sub'"},
    {1017, "Expected 'Then'"},
    {1018, "Expected 'Wend'"},
    {1019, "Expected 'Loop'"},
    {1020, "Expected 'Next'"},
    {1021, "Expected 'Case'"},
    {1022, "Expected 'Select'"},
    {1023, "Expected expression"},
    {1024, "Expected statement"},
    {1025, "Expected end of statement"},
    {1026, "Expected integer constant"},
    {1027, "Expected 'While', 'Until' or end of statement"},
    {1029, "Expected 'With'"},
    {1030, "Identifier too long"},
    {1031, "Invalid number"},
    {1032, "Invalid character"},
    {1033, "Unterminated string constant"},
    {1037, "Invalid use of 'Me' keyword"},
    {1038, "'loop' without 'do'"},
    {1039, "Invalid 'exit' statement"},
    {1040, "Invalid 'for' loop control variable"},
    {1041, "Name redefined"},
    {1042, "Must be first statement on the line"},
    {1044, "Cannot use parentheses when calling a Sub"},
    {1045, "Expected literal constant"},
    {1046, "Expected 'In'"},
    {1055, "Unexpected 'Next'"},
};

const QHash<QString, TVbsTok>& Keywords()
{
    // Keys are all lower case and Word lowers the text before looking it up, so keywords match in
    // any case; "rem" is absent because Word treats it as a comment.
    static const QHash<QString, TVbsTok> k = {
        {"and", TVbsTok::KwAnd}, {"byref", TVbsTok::KwByRef}, {"byval", TVbsTok::KwByVal},
        {"call", TVbsTok::KwCall}, {"case", TVbsTok::KwCase}, {"class", TVbsTok::KwClass},
        {"const", TVbsTok::KwConst}, {"dim", TVbsTok::KwDim}, {"do", TVbsTok::KwDo},
        {"each", TVbsTok::KwEach}, {"else", TVbsTok::KwElse}, {"elseif", TVbsTok::KwElseIf},
        {"empty", TVbsTok::KwEmpty}, {"end", TVbsTok::KwEnd}, {"eqv", TVbsTok::KwEqv},
        {"erase", TVbsTok::KwErase}, {"exit", TVbsTok::KwExit}, {"false", TVbsTok::KwFalse},
        {"for", TVbsTok::KwFor}, {"function", TVbsTok::KwFunction}, {"if", TVbsTok::KwIf},
        {"imp", TVbsTok::KwImp}, {"in", TVbsTok::KwIn}, {"is", TVbsTok::KwIs}, {"let", TVbsTok::KwLet},
        {"loop", TVbsTok::KwLoop}, {"me", TVbsTok::KwMe}, {"mod", TVbsTok::KwMod}, {"new", TVbsTok::KwNew},
        {"next", TVbsTok::KwNext}, {"not", TVbsTok::KwNot}, {"nothing", TVbsTok::KwNothing},
        {"null", TVbsTok::KwNull}, {"on", TVbsTok::KwOn}, {"option", TVbsTok::KwOption},
        {"or", TVbsTok::KwOr}, {"private", TVbsTok::KwPrivate}, {"property", TVbsTok::KwProperty},
        {"public", TVbsTok::KwPublic}, {"redim", TVbsTok::KwReDim}, {"select", TVbsTok::KwSelect},
        {"set", TVbsTok::KwSet}, {"sub", TVbsTok::KwSub}, {"then", TVbsTok::KwThen}, {"to", TVbsTok::KwTo},
        {"true", TVbsTok::KwTrue}, {"until", TVbsTok::KwUntil}, {"wend", TVbsTok::KwWend},
        {"while", TVbsTok::KwWhile}, {"with", TVbsTok::KwWith}, {"xor", TVbsTok::KwXor},
    };
    return k;
}

// isLetterOrNumber also accepts non-ASCII letters and digits, while IsDigit below accepts only
// ASCII 0 to 9.
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
// Line break characters are not blanks because they become NewLine tokens.
bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v'; }

} // namespace

QString VbsCompileErrorText(int Number)
{
    for (const auto& e : kCompileTexts)
        if (e.Number == Number)
            return QString::fromLatin1(e.Text);
    // Numbers not in the table get the generic message rather than an empty one.
    return QStringLiteral("Syntax error");
}

void ThrowVbsCompileError(int Number, int Line, int Col)
{
    throw EVbsCompileError{Number, Line, Col, VbsCompileErrorText(Number)};
}

TVbsToken TVbsLexer::Next()
{
    TVbsToken t;
    // Kept so that SpaceBefore is true whenever blanks, a comment or a continuation were skipped
    // before the token.
    const qsizetype start = FPos;
    for (;;) {
        while (IsBlank(At(FPos)))
            ++FPos;
        const QChar c = At(FPos);
        // The comment ends before the line break, so the break is still returned as a NewLine
        // token.
        if (c == u'\'') {
            while (FPos < FText.size() && FText[FPos] != u'\r' && FText[FPos] != u'\n')
                ++FPos;
            continue;
        }
        // A blank and an underscore at the end of a line join it to the next.
        if (c == u'_') {
            // An underscore followed by anything else than blanks and a line break leaves the loop
            // and, not being a letter or digit, is rejected with error 1032.
            qsizetype p = FPos + 1;
            while (IsBlank(At(p)))
                ++p;
            if (At(p) == u'\r' || At(p) == u'\n') {
                // A CR LF pair counts as one line break, as does a lone CR or LF.
                p += At(p) == u'\r' && At(p + 1) == u'\n' ? 2 : 1;
                ++FLine;
                // Moving FLineStart restarts column counting on the joined line.
                FLineStart = FPos = p;
                continue;
            }
        }
        break;
    }
    t.Line = FLine;
    // Columns are 1-based: with FLineStart 10 and FPos 14 the token is at column 5.
    t.Col = static_cast<int>(FPos - FLineStart) + 1;
    t.SpaceBefore = FPos != start;
    // At the end of the text every further call returns Eof again.
    if (FPos >= FText.size()) {
        t.Kind = TVbsTok::Eof;
        FPrev = t.Kind;
        return t;
    }
    const QChar c = FText[FPos];
    const QChar n = At(FPos + 1);
    // Sets the kind and consumes len characters, 2 for the two-character operators.
    auto one = [&](TVbsTok k, int len = 1) {
        t.Kind = k;
        FPos += len;
    };
    switch (c.unicode()) {
    case u'\r':
    case u'\n':
        FPos += c == u'\r' && n == u'\n' ? 2 : 1;
        ++FLine;
        FLineStart = FPos;
        t.Kind = TVbsTok::NewLine;
        break;
    case u':': one(TVbsTok::Colon); break;
    case u'(': one(TVbsTok::LParen); break;
    case u')': one(TVbsTok::RParen); break;
    case u',': one(TVbsTok::Comma); break;
    case u'+': one(TVbsTok::Plus); break;
    case u'-': one(TVbsTok::Minus); break;
    case u'*': one(TVbsTok::Star); break;
    case u'/': one(TVbsTok::Slash); break;
    case u'\\': one(TVbsTok::Backslash); break;
    case u'^': one(TVbsTok::Caret); break;
    case u'=': one(TVbsTok::Eq); break;
    // "<>" and "<=" are read as one token; any other "<" is Lt.
    case u'<': n == u'>' ? one(TVbsTok::Ne, 2) : n == u'=' ? one(TVbsTok::Le, 2) : one(TVbsTok::Lt); break;
    case u'>': n == u'=' ? one(TVbsTok::Ge, 2) : one(TVbsTok::Gt); break;
    case u'&':
        // &H needs a letter or digit after it and &O a digit; otherwise the & is concatenation, so
        // "& h" with a blank is Amp followed by a word.
        if ((n == u'H' || n == u'h') && At(FPos + 2).isLetterOrNumber())
            RadixLiteral(t);
        else if ((n == u'O' || n == u'o') && IsDigit(At(FPos + 2)))
            RadixLiteral(t);
        else
            one(TVbsTok::Amp);
        break;
    case u'.':
        // ".5" is a number, but right after an identifier or a closing parenthesis the dot is
        // member access even before a digit.
        if (IsDigit(n) && FPrev != TVbsTok::Ident && FPrev != TVbsTok::RParen)
            NumberLiteral(t);
        else
            one(TVbsTok::Dot);
        break;
    case u'"': {
        // A doubled quote inside the string stands for one quote; reaching a line break or the end
        // of text first gives error 1033 at the opening quote.
        ++FPos;
        for (;;) {
            if (FPos >= FText.size() || FText[FPos] == u'\r' || FText[FPos] == u'\n')
                ThrowVbsCompileError(1033, t.Line, t.Col);
            if (FText[FPos] == u'"') {
                if (At(FPos + 1) != u'"')
                    break;
                // Skips the first quote of the pair; the second is appended below.
                ++FPos;
            }
            t.Text += FText[FPos++];
        }
        // Steps over the closing quote.
        ++FPos;
        t.Kind = TVbsTok::String;
        break;
    }
    default:
        if (IsDigit(c))
            NumberLiteral(t);
        else if (c.isLetter())
            Word(t);
        else
            ThrowVbsCompileError(1032, t.Line, t.Col);
    }
    FPrev = t.Kind;
    return t;
}

void TVbsLexer::Word(TVbsToken& T)
{
    const qsizetype start = FPos;
    while (IsIdentChar(At(FPos)))
        ++FPos;
    // A word of more than 255 characters is error 1030.
    if (FPos - start > 255)
        ThrowVbsCompileError(1030, T.Line, T.Col);
    T.Text = FText.mid(start, FPos - start);
    T.Kind = TVbsTok::Ident;
    // After a dot every word is a member name, keywords included.
    if (FPrev == TVbsTok::Dot)
        return;
    const auto it = Keywords().constFind(T.Text.toLower());
    if (it != Keywords().constEnd()) {
        T.Kind = it.value();
        return;
    }
    // Rem turns the rest of the line into a comment; the token after it, the NewLine or Eof,
    // replaces T, position included.
    if (T.Text.compare(QLatin1String("rem"), Qt::CaseInsensitive) == 0) {
        while (FPos < FText.size() && FText[FPos] != u'\r' && FText[FPos] != u'\n')
            ++FPos;
        T = Next();
    }
}

void TVbsLexer::NumberLiteral(TVbsToken& T)
{
    const qsizetype start = FPos;
    // A fraction or an exponent makes the literal Double whatever its size.
    bool real = false;
    while (IsDigit(At(FPos)))
        ++FPos;
    if (At(FPos) == u'.') {
        real = true;
        ++FPos;
        while (IsDigit(At(FPos)))
            ++FPos;
    }
    // An exponent needs at least one digit after its optional sign, else error 1031.
    if (At(FPos) == u'e' || At(FPos) == u'E') {
        qsizetype p = FPos + 1;
        if (At(p) == u'+' || At(p) == u'-')
            ++p;
        if (!IsDigit(At(p)))
            ThrowVbsCompileError(1031, T.Line, T.Col);
        while (IsDigit(At(p)))
            ++p;
        FPos = p;
        real = true;
    }
    double v;
    if (!ScriptParseNumber(FText.mid(start, FPos - start), v))
        ThrowVbsCompileError(1031, T.Line, T.Col);
    T.Kind = TVbsTok::Number;
    // Literals carry no sign, so only the upper bounds matter: 100 is Integer, 40000 Long and
    // 3000000000 Double.
    if (!real && v <= 32767)
        T.Value = TScriptValue::Integer(static_cast<int16_t>(v));
    else if (!real && v <= 2147483647.0)
        T.Value = TScriptValue::Long(static_cast<int32_t>(v));
    else
        T.Value = TScriptValue::Double(v);
}

void TVbsLexer::RadixLiteral(TVbsToken& T)
{
    const qsizetype start = FPos;
    // Steps over the & and the radix letter, then takes every letter and digit; the parse decides
    // whether they form a valid number.
    FPos += 2;
    while (IsIdentChar(At(FPos)))
        ++FPos;
    double v;
    if (!ScriptParseNumber(FText.mid(start, FPos - start), v))
        ThrowVbsCompileError(1031, T.Line, T.Col);
    // A trailing & makes a Long even of a short literal (&HFFFF& is 65535).
    const bool forceLong = At(FPos) == u'&';
    if (forceLong)
        ++FPos;
    T.Kind = TVbsTok::Number;
    // Without a trailing & a value in -32768 to 32767 is Integer, anything else Long.
    if (!forceLong && v >= -32768 && v <= 32767)
        T.Value = TScriptValue::Integer(static_cast<int16_t>(v));
    else
        T.Value = TScriptValue::Long(static_cast<int32_t>(forceLong && v < 0 && v >= -32768 ? v + 65536 : v));
}
