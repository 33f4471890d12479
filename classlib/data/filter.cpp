/*
 * Turns filter text such as "qty > 5 and not [first name] = 'Ann'" into a tree of Node values and
 * tests table rows against that tree. Parser lexes the whole text up front, then descends by
 * precedence: or, and, not or parentheses, and at the bottom one comparison of a field with a
 * literal. equals builds a single comparison from a QVariant, and toText writes any tree back as
 * filter text. resolve must run on a tree before matches, because it sets each comparison's field
 * index and recasts its literal to the field's type. Any error throws EDatabaseError; blank text
 * parses to nullptr.
 */
#include "classlib/data/filter.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <variant>

#include "classlib/data/ttable.h"

namespace cl::filter {
namespace {

// One lexical token; the lexer always ends the list with a single End token.
struct Token {
    enum Kind { End, Ident, Number, Text, LParen, RParen, Oper } kind = End;
    QString text;   // identifier / literal / operator as read
    int pos = 0;    // 1-based column, for messages
};

// Reads the whole text into toks_ in the constructor, so lexing errors throw before any parsing
// starts; the parse methods then move through the tokens with at_.
class Parser {
public:
    explicit Parser(const QString& text) : src_(text) { lex(); }

    // A whole valid expression must use up every token: in "a=1 b=2" parsing stops after a=1 and
    // fails on the leftover "b".
    std::unique_ptr<Node> parseAll() {
        auto n = parseOr();
        if (peek().kind != Token::End)
            fail(QStringLiteral("unexpected \"%1\"").arg(peek().text), peek().pos);
        return n;
    }

private:
    // The message carries the full filter text and the 1-based column, so the user can find the
    // spot.
    [[noreturn]] void fail(const QString& what, int pos) const {
        throw EDatabaseError(QStringLiteral("Invalid filter \"%1\": %2 at position %3")
                                 .arg(src_, what)
                                 .arg(pos));
    }

    // Makes a single left-to-right pass and chooses each token's kind by its first character; a
    // sign is never part of a number here, so parseOperand joins "-" and "5" itself.
    void lex() {
        const int n = src_.size();
        int i = 0;
        while (i < n) {
            const QChar c = src_[i];
            if (c.isSpace()) {
                ++i;
                continue;
            }
            Token t;
            // Columns are counted from 1, so a token at index 0 is reported at position 1.
            t.pos = i + 1;
            if (c == u'(' || c == u')') {
                t.kind = c == u'(' ? Token::LParen : Token::RParen;
                t.text = c;
                ++i;
            } else if (c == u'\'') {
                // Quoted text; a doubled quote stands for one quote.
                QString s;
                ++i;
                bool closed = false;
                while (i < n) {
                    // For 'it''s' the two quotes in a row add one quote and the scan goes on, so
                    // the token text is it's.
                    if (src_[i] == u'\'') {
                        if (i + 1 < n && src_[i + 1] == u'\'') {
                            s += u'\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    s += src_[i++];
                }
                if (!closed) fail(QStringLiteral("unterminated quoted text"), t.pos);
                t.kind = Token::Text;
                t.text = s;
            } else if (c == u'"' || c == u'[') {
                // A quoted or bracketed field name.
                const QChar close = c == u'"' ? u'"' : u']';
                // start points just past the opening mark, so "[first name]" yields the identifier
                // first name, spaces kept and brackets dropped.
                const int start = ++i;
                while (i < n && src_[i] != close) ++i;
                if (i >= n) fail(QStringLiteral("unterminated field name"), t.pos);
                t.kind = Token::Ident;
                t.text = src_.mid(start, i - start);
                ++i;
                // A name of spaces only, such as "[  ]", is rejected here instead of failing later
                // at lookup.
                if (t.text.trimmed().isEmpty()) fail(QStringLiteral("empty field name"), t.pos);
            } else if (c.isDigit() || (c == u'.' && i + 1 < n && src_[i + 1].isDigit())) {
                const int start = i;
                while (i < n && src_[i].isDigit()) ++i;
                if (i < n && src_[i] == u'.') {
                    ++i;
                    while (i < n && src_[i].isDigit()) ++i;
                }
                // An exponent is taken only when digits follow it, with an optional sign: "1e5" is
                // one number, while "1e" leaves the e unread so the next check fails.
                if (i < n && (src_[i] == u'e' || src_[i] == u'E')) {
                    int j = i + 1;
                    if (j < n && (src_[j] == u'+' || src_[j] == u'-')) ++j;
                    if (j < n && src_[j].isDigit()) {
                        i = j;
                        while (i < n && src_[i].isDigit()) ++i;
                    }
                }
                // Stops "12abc" from splitting into the number 12 and a field abc.
                if (i < n && (src_[i].isLetter() || src_[i] == u'_'))
                    fail(QStringLiteral("malformed number"), t.pos);
                t.kind = Token::Number;
                t.text = src_.mid(start, i - start);
            } else if (c.isLetter() || c == u'_') {
                const int start = i;
                while (i < n && (src_[i].isLetterOrNumber() || src_[i] == u'_')) ++i;
                t.kind = Token::Ident;
                t.text = src_.mid(start, i - start);
            } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!' || c == u'-' || c == u'+') {
                QString op = c;
                if (i + 1 < n) {
                    const QChar d = src_[i + 1];
                    if ((c == u'<' && (d == u'>' || d == u'=')) || (c == u'>' && d == u'=') ||
                        (c == u'!' && d == u'='))
                        op += d;
                }
                // "!" is accepted only as the start of "!=".
                if (op == u"!") fail(QStringLiteral("unexpected \"!\""), t.pos);
                i += op.size();
                t.kind = Token::Oper;
                t.text = op;
            } else {
                fail(QStringLiteral("unexpected character \"%1\"").arg(c), t.pos);
            }
            toks_.push_back(t);
        }
        // The End token sits one column past the text, so "unexpected end of text" points just
        // after the last character.
        Token end;
        end.pos = n + 1;
        toks_.push_back(end);
    }

    const Token& peek() const { return toks_[at_]; }
    // Never moves past the final End token, so repeated calls at the end keep returning End
    // without reading out of range.
    Token take() { return toks_[at_ < toks_.size() - 1 ? at_++ : at_]; }

    // Keywords are plain identifiers compared without case, so AND, And and and all count.
    bool keyword(const char* word) const {
        return peek().kind == Token::Ident && peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // Builds a left-leaning chain: "a=1 or b=2 or c=3" becomes Or(Or(a=1, b=2), c=3). Because each
    // side comes from parseAnd, and binds tighter than or.
    std::unique_ptr<Node> parseOr() {
        auto left = parseAnd();
        while (keyword("or")) {
            take();
            auto n = std::make_unique<Node>();
            n->kind = Node::Or;
            n->left = std::move(left);
            n->right = parseAnd();
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<Node> parseAnd() {
        auto left = parseNot();
        while (keyword("and")) {
            take();
            auto n = std::make_unique<Node>();
            n->kind = Node::And;
            n->left = std::move(left);
            n->right = parseNot();
            left = std::move(n);
        }
        return left;
    }

    // not binds tightest and recurses, so "not a=1 and b=2" is And(Not(a=1), b=2) and "not not
    // a=1" nests twice.
    std::unique_ptr<Node> parseNot() {
        if (keyword("not")) {
            take();
            auto n = std::make_unique<Node>();
            n->kind = Node::Not;
            n->left = parseNot();
            return n;
        }
        // A parenthesised group starts over at the or level, which lets parentheses override
        // precedence.
        if (peek().kind == Token::LParen) {
            take();
            auto n = parseOr();
            if (peek().kind != Token::RParen) fail(QStringLiteral("expected \")\""), peek().pos);
            take();
            return n;
        }
        return parseCompare();
    }

    // One side of a comparison: a field name or a literal.
    struct Operand {
        bool isField = false;
        QString name;
        Literal lit;
    };

    // The identifiers null, true and false become literals, and/or/not are refused, and any other
    // identifier is taken as a field name.
    Operand parseOperand() {
        const Token t = peek();
        Operand o;
        if (t.kind == Token::Ident) {
            take();
            if (t.text.compare(u"null", Qt::CaseInsensitive) == 0) {
                o.lit.kind = Literal::Null;
            } else if (t.text.compare(u"true", Qt::CaseInsensitive) == 0 ||
                       t.text.compare(u"false", Qt::CaseInsensitive) == 0) {
                o.lit.kind = Literal::Boolean;
                o.lit.b = t.text.compare(u"true", Qt::CaseInsensitive) == 0;
            } else if (t.text.compare(u"and", Qt::CaseInsensitive) == 0 ||
                       t.text.compare(u"or", Qt::CaseInsensitive) == 0 ||
                       t.text.compare(u"not", Qt::CaseInsensitive) == 0) {
                fail(QStringLiteral("expected a field name or a value"), t.pos);
            } else {
                o.isField = true;
                o.name = t.text;
            }
            return o;
        }
        if (t.kind == Token::Text) {
            take();
            o.lit.kind = Literal::Text;
            o.lit.text = t.text.toStdString();
            return o;
        }
        // A sign is allowed only directly before a number, so "-qty" fails with "expected a
        // number".
        bool negative = false;
        if (t.kind == Token::Oper && (t.text == u"-" || t.text == u"+")) {
            take();
            negative = t.text == u"-";
            if (peek().kind != Token::Number) fail(QStringLiteral("expected a number"), peek().pos);
        }
        if (peek().kind == Token::Number) {
            const Token num = take();
            const QString spelled = (negative ? QStringLiteral("-") : QString()) + num.text;
            bool ok = false;
            // The integer reading is tried first; "3.5", "1e3" or a value past the 64-bit range
            // fail it and fall back to double, so "1e3" gives Number 1000.
            const qlonglong iv = spelled.toLongLong(&ok);
            if (ok) {
                o.lit.kind = Literal::Integer;
                o.lit.i = iv;
                // d is filled for integers too, because the numeric comparison falls back to d
                // when the field value is not an int64.
                o.lit.d = static_cast<double>(iv);
            } else {
                o.lit.kind = Literal::Number;
                o.lit.d = spelled.toDouble(&ok);
                if (!ok) fail(QStringLiteral("malformed number"), num.pos);
            }
            // The spelling is kept so toText and text fields see the number as it was written,
            // e.g. "1.50" and not 1.5.
            o.lit.text = spelled.toStdString();
            return o;
        }
        if (peek().kind == Token::End) fail(QStringLiteral("unexpected end of text"), peek().pos);
        fail(QStringLiteral("expected a field name or a value, found \"%1\"").arg(peek().text), peek().pos);
    }

    // Used when the literal comes first: "5 < qty" is stored as "qty > 5". Eq and Ne read the same
    // both ways round.
    static Op flip(Op op) {
        switch (op) {
        case Op::Lt: return Op::Gt;
        case Op::Gt: return Op::Lt;
        case Op::Le: return Op::Ge;
        case Op::Ge: return Op::Le;
        default: return op;
        }
    }

    // Exactly one side must be a field: "a = b" and "'x' = 'y'" both fail, reported at the
    // comparison's first column.
    std::unique_ptr<Node> parseCompare() {
        const int startPos = peek().pos;
        Operand a = parseOperand();
        const Token opTok = peek();
        // The lexer marks + and - as operators, but they are signs and never comparisons.
        if (opTok.kind != Token::Oper || opTok.text == u"-" || opTok.text == u"+")
            fail(opTok.kind == Token::End ? QStringLiteral("expected a comparison operator")
                                          : QStringLiteral("expected a comparison operator, found \"%1\"").arg(opTok.text),
                 opTok.pos);
        take();
        Op op;
        if (opTok.text == u"=") op = Op::Eq;
        else if (opTok.text == u"<>" || opTok.text == u"!=") op = Op::Ne;
        else if (opTok.text == u"<") op = Op::Lt;
        else if (opTok.text == u">") op = Op::Gt;
        else if (opTok.text == u"<=") op = Op::Le;
        else op = Op::Ge;
        Operand b = parseOperand();
        if (a.isField == b.isField)
            fail(a.isField ? QStringLiteral("a field can only be compared with a value")
                           : QStringLiteral("a comparison needs a field name"),
                 startPos);
        auto n = std::make_unique<Node>();
        n->kind = Node::Compare;
        if (a.isField) {
            n->field = a.name;
            n->op = op;
            n->value = b.lit;
        } else {
            n->field = b.name;
            n->op = flip(op);
            n->value = a.lit;
        }
        // Checked after flipping, so "null < x" is refused just as "x < null" is.
        if (n->value.kind == Literal::Null && n->op != Op::Eq && n->op != Op::Ne)
            fail(QStringLiteral("null can only be compared with = or <>"), startPos);
        return n;
    }

    QString src_;
    std::vector<Token> toks_;
    std::size_t at_ = 0;
};

bool isNumeric(engine::FieldType t) {
    using F = engine::FieldType;
    return t == F::Short || t == F::Long || t == F::AutoInc || t == F::Number || t == F::Money || t == F::BCD;
}

bool isText(engine::FieldType t) {
    using F = engine::FieldType;
    return t == F::Alpha || t == F::Memo || t == F::FmtMemo;
}

// The same order rules apply to int64, double, std::string (byte order) and bool (false before
// true).
template <typename T>
bool apply(Op op, const T& a, const T& b) {
    switch (op) {
    case Op::Eq: return a == b;
    case Op::Ne: return a != b;
    case Op::Lt: return a < b;
    case Op::Gt: return a > b;
    case Op::Le: return a <= b;
    case Op::Ge: return a >= b;
    }
    return false;
}

[[noreturn]] void mismatch(const Node& n, const char* want) {
    throw EDatabaseError(QStringLiteral("Invalid filter: field \"%1\" needs %2").arg(n.field, QLatin1String(want)));
}

// Turns the literal of a comparison into the form its field's values take.
void bindLiteral(Node& n, engine::FieldType t) {
    using F = engine::FieldType;
    Literal& v = n.value;
    if (v.kind == Literal::Null) return;
    if (isNumeric(t)) {
        if (v.kind == Literal::Text) {
            bool ok = false;
            const QString s = QString::fromStdString(v.text).trimmed();
            const qlonglong iv = s.toLongLong(&ok);
            if (ok) {
                v.kind = Literal::Integer;
                v.i = iv;
                v.d = static_cast<double>(iv);
            } else {
                v.d = s.toDouble(&ok);
                if (!ok) mismatch(n, "a number");
                v.kind = Literal::Number;
            }
        } else if (v.kind == Literal::Boolean) {
            mismatch(n, "a number");
        }
        return;
    }
    if (isText(t)) {
        if (v.kind == Literal::Boolean) v.text = v.b ? "True" : "False";
        v.kind = Literal::Text;   // a number compares by its spelling
        return;
    }
    // Logical fields accept 0 or 1, quoted 'true' or 'false' in any case, or TRUE/FALSE; every
    // other literal is refused.
    if (t == F::Logical) {
        if (v.kind == Literal::Integer && (v.i == 0 || v.i == 1)) {
            v.b = v.i == 1;
        } else if (v.kind == Literal::Text) {
            const QString s = QString::fromStdString(v.text);
            if (s.compare(u"true", Qt::CaseInsensitive) == 0) v.b = true;
            else if (s.compare(u"false", Qt::CaseInsensitive) == 0) v.b = false;
            else mismatch(n, "TRUE or FALSE");
        } else if (v.kind != Literal::Boolean) {
            mismatch(n, "TRUE or FALSE");
        }
        v.kind = Literal::Boolean;
        return;
    }
    if (t == F::Date || t == F::Time || t == F::Timestamp) {
        if (v.kind != Literal::Text) mismatch(n, "a quoted date or time");
        const QString s = QString::fromStdString(v.text).trimmed();
        if (t == F::Date) {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (!d.isValid()) mismatch(n, "a date written 'yyyy-mm-dd'");
            // Days are counted so that 0001-01-01 is 1: '0001-01-02' gives 2. The result is later
            // compared against a Date value's days.
            v.d = static_cast<double>(QDate(1, 1, 1).daysTo(d) + 1);
        } else if (t == F::Time) {
            const QTime tm = QTime::fromString(s, Qt::ISODateWithMs);
            if (!tm.isValid()) mismatch(n, "a time written 'hh:mm:ss'");
            // Milliseconds since midnight: '00:00:01' gives 1000.
            v.d = tm.msecsSinceStartOfDay();
        } else {
            QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
            // A plain date is also accepted and means midnight: '2020-05-01' is read as
            // 2020-05-01T00:00.
            if (!dt.isValid()) dt = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0));
            if (!dt.isValid()) mismatch(n, "a timestamp written 'yyyy-mm-ddThh:mm:ss'");
            // Milliseconds on the same day count as dates use: day 2 at 00:00:01 gives
            // 2*86400000+1000 = 172801000.
            v.d = static_cast<double>(QDate(1, 1, 1).daysTo(dt.date()) + 1) * 86400000.0 +
                  dt.time().msecsSinceStartOfDay();
        }
        v.kind = Literal::Number;
        return;
    }
    // Any field type not handled above cannot be filtered on.
    throw EDatabaseError(QStringLiteral("Invalid filter: field \"%1\" cannot be filtered on").arg(n.field));
}

// With a null literal, both a null value and an empty string count as null, so "name = null"
// matches blank text fields.
bool compareValue(const Node& n, const engine::Value& val) {
    const Literal& lit = n.value;
    if (lit.kind == Literal::Null) {
        bool null = engine::isNull(val);
        if (const auto* s = std::get_if<std::string>(&val)) null = s->empty();
        return n.op == Op::Eq ? null : !null;
    }
    switch (lit.kind) {
    case Literal::Text: {
        static const std::string empty;
        const std::string* s = std::get_if<std::string>(&val);
        // A value that is not a string, such as a null, compares as "".
        const std::string& have = s ? *s : empty;   // an empty text field is ""
        if (!n.caseless && !n.prefix) return apply(n.op, have, lit.text);
        const QString h = QString::fromStdString(have);
        const QString w = QString::fromStdString(lit.text);
        const Qt::CaseSensitivity cs = n.caseless ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // With caseless or prefix set, only Ne inverts the hit; any other operator returns the
        // equality or prefix result itself.
        const bool hit = n.prefix ? h.startsWith(w, cs) : h.compare(w, cs) == 0;
        return n.op == Op::Ne ? !hit : hit;
    }
    case Literal::Boolean: {
        // A value that is not a bool fails every operator, <> included.
        const bool* b = std::get_if<bool>(&val);
        return b && apply(n.op, *b, lit.b);
    }
    case Literal::Integer:
        // An int64 field against an Integer literal compares exactly, with no rounding through
        // double.
        if (const auto* i = std::get_if<std::int64_t>(&val)) return apply(n.op, *i, lit.i);
        [[fallthrough]];
    case Literal::Number: {
        double x;
        // Dates, times and timestamps compare as numbers here, matching the numbers bindLiteral
        // produced for them.
        if (const auto* i = std::get_if<std::int64_t>(&val)) x = static_cast<double>(*i);
        else if (const auto* d = std::get_if<double>(&val)) x = *d;
        else if (const auto* dec = std::get_if<engine::Decimal>(&val)) x = dec->toDouble();
        else if (const auto* dt = std::get_if<engine::Date>(&val)) x = dt->days;
        else if (const auto* tm = std::get_if<engine::Time>(&val)) x = tm->ms;
        else if (const auto* ts = std::get_if<engine::Timestamp>(&val)) x = ts->ms;
        else return false;   // an empty number matches no comparison
        return apply(n.op, x, lit.d);
    }
    case Literal::Null: break;
    }
    return false;
}

}  // namespace

// Blank or whitespace-only text returns nullptr, not a tree.
std::unique_ptr<Node> parse(const QString& text) {
    if (text.trimmed().isEmpty()) return nullptr;
    return Parser(text).parseAll();
}

// Builds one field = value comparison, with no parsing and no name quoting; caseless and prefix
// are passed through for compareValue.
std::unique_ptr<Node> equals(const QString& field, const QVariant& value, bool caseless, bool prefix) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Compare;
    n->field = field;
    n->op = Op::Eq;
    n->caseless = caseless;
    n->prefix = prefix;
    Literal& v = n->value;
    // An invalid or null QVariant becomes a null test, which matches null or empty values.
    if (!value.isValid() || value.isNull()) {
        v.kind = Literal::Null;
        return n;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        v.kind = Literal::Boolean;
        v.b = value.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        v.kind = Literal::Integer;
        v.i = value.toLongLong();
        v.d = static_cast<double>(v.i);
        v.text = std::to_string(v.i);
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        v.kind = Literal::Number;
        v.d = value.toDouble();
        // 17 significant digits keep the double's exact value in the text that toText writes out.
        v.text = QString::number(v.d, 'g', 17).toStdString();
        break;
    default:
        // Dates, strings and any other type that converts to QString become Text; bindLiteral
        // converts them later for the field's type.
        if (!value.canConvert<QString>())
            throw EDatabaseError(QStringLiteral("Invalid filter value for field \"%1\"").arg(field));
        v.kind = Literal::Text;
        v.text = value.toString().toStdString();
        break;
    }
    return n;
}

// Each operand is wrapped in parentheses, so the text parses back to the same tree whatever the
// precedence.
QString toText(const Node& node) {
    switch (node.kind) {
    case Node::And: return QStringLiteral("(%1) and (%2)").arg(toText(*node.left), toText(*node.right));
    case Node::Or: return QStringLiteral("(%1) or (%2)").arg(toText(*node.left), toText(*node.right));
    case Node::Not: return QStringLiteral("not (%1)").arg(toText(*node.left));
    case Node::Compare: break;
    }
    // Indexed by the Op value, so this array must list operators in the Op enum's order.
    static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
    QString value;
    switch (node.value.kind) {
    case Literal::Null: value = QStringLiteral("null"); break;
    case Literal::Boolean: value = node.value.b ? QStringLiteral("true") : QStringLiteral("false"); break;
    case Literal::Integer:
    case Literal::Number: value = QString::fromStdString(node.value.text); break;
    case Literal::Text:
        // Quotes inside are doubled, as the lexer expects: it's is written 'it''s'.
        value = QLatin1Char('\'') + QString::fromStdString(node.value.text).replace(u'\'', QStringLiteral("''")) +
                QLatin1Char('\'');
        break;
    }
    QString field = node.field;
    // Names that would not lex as a bare identifier are bracketed: first name becomes [first
    // name].
    bool plain = !field.isEmpty() && (field[0].isLetter() || field[0] == u'_');
    for (const QChar c : field) plain = plain && (c.isLetterOrNumber() || c == u'_');
    if (!plain) field = QLatin1Char('[') + field + QLatin1Char(']');
    return field + QLatin1String(ops[static_cast<int>(node.op)]) + value;
}

// Walks the whole tree. Names match after trimming and without case; the first match wins. An
// unknown name throws, and each found field's type then recasts the literal.
void resolve(Node& node, const std::vector<engine::FieldDef>& fields) {
    if (node.kind != Node::Compare) {
        if (node.left) resolve(*node.left, fields);
        if (node.right) resolve(*node.right, fields);
        return;
    }
    node.fieldIndex = -1;
    const QString want = node.field.trimmed();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (QString::fromStdString(fields[i].name).compare(want, Qt::CaseInsensitive) == 0) {
            node.fieldIndex = static_cast<int>(i);
            break;
        }
    }
    if (node.fieldIndex < 0)
        throw EDatabaseError(QStringLiteral("Invalid filter: field \"%1\" not found").arg(node.field));
    bindLiteral(node, fields[static_cast<std::size_t>(node.fieldIndex)].type);
}

bool matches(const Node& node, const engine::Row& row, const std::vector<engine::FieldDef>& fields) {
    switch (node.kind) {
    case Node::And: return matches(*node.left, row, fields) && matches(*node.right, row, fields);
    case Node::Or: return matches(*node.left, row, fields) || matches(*node.right, row, fields);
    case Node::Not: return !matches(*node.left, row, fields);
    case Node::Compare: break;
    }
    // A field index beyond a short row reads as a default engine::Value, which compareValue treats
    // as empty.
    const auto i = static_cast<std::size_t>(node.fieldIndex);
    static const engine::Value none;
    return compareValue(node, i < row.size() ? row[i] : none);
}

}  // namespace cl::filter
