/*
 * Compiles a typed filter expression into a tree of nodes and runs packet records through that
 * tree. PacketFilter::compile trims the text, tokenize cuts it into tokens, and FilterParser
 * descends from || through && and ! to a comparison, a bare word or a group in parentheses,
 * joining the nodes on the way back. PacketFilter::matches then only asks the root node, so no
 * filter text is parsed per record. Blank text and text that fails to compile both let every
 * record through; a failure also leaves a message and an offset into the text as typed.
 */
#include "netlog/packet_filter.h"

#include <QCoreApplication>

#include <limits>
#include <utility>
#include <vector>

namespace PacketLog {

namespace {

// The context differs from the one the detail panes use, so a text needed in both places has to be
// translated under each.
QString trPacketLog(const char* source)
{
    return QCoreApplication::translate("PacketLog", source);
}

// Used both to trim the ends of the filter and to separate its tokens, so the two agree on what is
// blank. The explicit codes are tab to carriage return, space, next line and no-break space.
bool isFilterSpace(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 9 && u <= 13) || u == 32 || u == 133 || u == 160 || c.isSpace();
}

// Characters that end a word (besides white space).
bool endsWord(QChar c)
{
    switch (c.unicode()) {
    case '!': case '&': case '(': case ')': case '<': case '=': case '>': case '|':
        return true;
    default:
        return false;
    }
}

struct Token
{
    QString text;
    int pos = 0;         // offset of the token's first character in the compiled text
    bool quoted = false; // a quoted token is always a word or a value, never a keyword
};

std::vector<Token> tokenize(const QString& text, int from, int to)
{
    std::vector<Token> tokens;
    int i = from;
    while (i < to) {
        const QChar c = text.at(i);
        if (isFilterSpace(c)) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('"')) {
            const int start = i + 1;
            int end = text.indexOf(QLatin1Char('"'), start);
            // An unclosed quote runs to the end of the range. The token's text leaves the quotes
            // out, while its position points at the opening one.
            if (end < 0 || end >= to)
                end = to;
            tokens.push_back(Token{text.mid(start, end - start), i, true});
            i = end < to ? end + 1 : to;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            tokens.push_back(Token{QString(c), i, false});
            ++i;
            continue;
        }
        // Pairs are tried before single characters, otherwise ">=" would become ">" and a stray
        // "=", and "!=" would read as a negation.
        if (i + 1 < to) {
            const QChar d = text.at(i + 1);
            const bool pair = (d == QLatin1Char('=') && (c == QLatin1Char('=') || c == QLatin1Char('!')
                                                         || c == QLatin1Char('>') || c == QLatin1Char('<')))
                || (c == QLatin1Char('&') && d == QLatin1Char('&'))
                || (c == QLatin1Char('|') && d == QLatin1Char('|'));
            if (pair) {
                tokens.push_back(Token{text.mid(i, 2), i, false});
                i += 2;
                continue;
            }
        }
        if (c == QLatin1Char('!') || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            tokens.push_back(Token{QString(c), i, false});
            ++i;
            continue;
        }
        int end = i;
        while (end < to && !isFilterSpace(text.at(end)) && !endsWord(text.at(end)))
            ++end;
        // Nothing was consumed, so the index must be moved by hand or the loop would never end.
        if (end == i) {
            ++i; // a lone '=', '&' or '|'
            continue;
        }
        tokens.push_back(Token{text.mid(i, end - i), i, false});
        i = end;
    }
    return tokens;
}

// The symbol has to match exactly, the word in any case. Quoting takes the meaning away: "or" in
// quotes is text to search for.
bool isKeyword(const Token& token, const char* symbol, const char* word)
{
    if (token.quoted)
        return false;
    return token.text == QLatin1String(symbol) || token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Compares the whole token, so the order of the table does not matter. The returned pointer stays
// valid because the table is a static that lives until the program ends.
const FilterOperator* findOperator(const Token& token)
{
    if (token.quoted)
        return nullptr;
    for (const FilterOperator& entry : operatorTable()) {
        if (token.text.compare(entry.text, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

int hexDigit(ushort u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads "0x..." as hexadecimal, anything else as a signed decimal; false when
// the text is no number or does not fit 64 bits.
bool parseNumber(const QString& value, qint64* out)
{
    const int n = value.size();
    // The prefix needs at least one digit after it. A bare "0x" and a signed "-0x10" go on to the
    // decimal branch and are refused there at the "x".
    if (n > 2 && value.at(0) == QLatin1Char('0') && (value.at(1) == QLatin1Char('x') || value.at(1) == QLatin1Char('X'))) {
        quint64 acc = 0;
        for (int i = 2; i < n; ++i) {
            const int digit = hexDigit(value.at(i).unicode());
            // Tested before the shift, so that no bits are lost: the accumulator may be at most
            // 0x07FFFFFFFFFFFFFF, which with one more digit just reaches the largest qint64.
            if (digit < 0 || acc > (quint64(std::numeric_limits<qint64>::max()) >> 4))
                return false;
            acc = (acc << 4) | quint64(digit);
        }
        if (acc > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *out = qint64(acc);
        return true;
    }
    int i = 0;
    bool negative = false;
    if (i < n && (value.at(i) == QLatin1Char('+') || value.at(i) == QLatin1Char('-'))) {
        negative = value.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= n)
        return false;
    // The negative side reaches one further, so that -9223372036854775808 is accepted while the
    // same digits without the minus are not.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    quint64 acc = 0;
    for (; i < n; ++i) {
        const ushort u = value.at(i).unicode();
        if (u < '0' || u > '9')
            return false;
        const quint64 digit = u - '0';
        // Rearranged from acc * 10 + digit > limit so that the test itself cannot overflow. With
        // the positive limit and acc at 922337203685477580, a 7 still fits and an 8 is refused.
        if (acc > (limit - digit) / 10)
            return false;
        acc = acc * 10 + digit;
    }
    *out = negative ? qint64(0 - acc) : qint64(acc);
    return true;
}

// The address whose formatIpv4 text is exactly `value`, if there is one.
bool parseCanonicalIpv4(const QString& value, quint32* out)
{
    const int n = value.size();
    quint32 ip = 0;
    int part = 0;
    int i = 0;
    while (part < 4) {
        const int start = i;
        quint32 octet = 0;
        // Reads up to four digits so that an overlong part is noticed below, while the octet stays
        // at 9999 or less and cannot overflow.
        while (i < n && i - start < 4 && value.at(i).unicode() >= '0' && value.at(i).unicode() <= '9') {
            octet = octet * 10 + (value.at(i).unicode() - '0');
            ++i;
        }
        const int digits = i - start;
        // formatIpv4 prints no leading zeros, so "01" is refused although "0" is fine. This keeps
        // the numeric comparison equal to a comparison of the printed texts.
        if (digits == 0 || digits > 3 || octet > 255 || (digits > 1 && value.at(start) == QLatin1Char('0')))
            return false;
        ip = (ip << 8) | octet;
        ++part;
        if (part < 4) {
            if (i >= n || value.at(i) != QLatin1Char('.'))
                return false;
            ++i;
        }
    }
    if (i != n)
        return false;
    *out = ip;
    return true;
}

// Ordering operators have no meaning for names and are false for any pair of texts.
bool compareText(const QString& fieldText, CompareOp op, const QString& value)
{
    switch (op) {
    case CompareOp::Equal:
        return fieldText.compare(value, Qt::CaseInsensitive) == 0;
    case CompareOp::NotEqual:
        return fieldText.compare(value, Qt::CaseInsensitive) != 0;
    case CompareOp::Contains:
        return fieldText.contains(value, Qt::CaseInsensitive);
    default:
        return false;
    }
}

// The names are indexed by the stored number, so their order must follow the values of the
// outcome. Other numbers give an empty name.
QString outcomeName(int v)
{
    static const char* const names[] = {"ok", "failed", "notsent", "partial"};
    return v >= 0 && v < 4 ? QString::fromLatin1(names[v]) : QString();
}

// Indexed by the stored reason in the same way; a new reason needs its name added and the bound
// raised together.
QString reasonName(int v)
{
    static const char* const names[] = {"none", "offline", "transferclosed", "testmode", "nosocket", "invalidtarget"};
    return v >= 0 && v < 6 ? QString::fromLatin1(names[v]) : QString();
}

class NotNode final : public FilterNode
{
public:
    explicit NotNode(std::unique_ptr<FilterNode> c) : child(std::move(c)) {}
    bool matches(const PacketRecord& record, const QString& info) const override
    {
        return !child->matches(record, info);
    }
    std::unique_ptr<FilterNode> child;
};

class AndNode final : public FilterNode
{
public:
    AndNode(std::unique_ptr<FilterNode> l, std::unique_ptr<FilterNode> r) : left(std::move(l)), right(std::move(r)) {}
    bool matches(const PacketRecord& record, const QString& info) const override
    {
        return left->matches(record, info) && right->matches(record, info);
    }
    std::unique_ptr<FilterNode> left;
    std::unique_ptr<FilterNode> right;
};

class OrNode final : public FilterNode
{
public:
    OrNode(std::unique_ptr<FilterNode> l, std::unique_ptr<FilterNode> r) : left(std::move(l)), right(std::move(r)) {}
    bool matches(const PacketRecord& record, const QString& info) const override
    {
        return left->matches(record, info) || right->matches(record, info);
    }
    std::unique_ptr<FilterNode> left;
    std::unique_ptr<FilterNode> right;
};

// The only node that reads `info`; the parser raises needsInfo whenever it creates one.
class ContainsNode final : public FilterNode
{
public:
    explicit ContainsNode(QString w) : word(std::move(w)) {}
    bool matches(const PacketRecord&, const QString& info) const override
    {
        return info.contains(word, Qt::CaseInsensitive);
    }
    QString word;
};

class CompareNode final : public FilterNode
{
public:
    CompareNode(QString f, CompareOp o, QString v);
    bool matches(const PacketRecord& record, const QString& info) const override;

    QString field;
    CompareOp op;
    QString value;

private:
    enum class Kind {
        Unknown, IpSrc, IpDst, IpAddr, SrcPort, DstPort, AnyPort, FrameLen, Opcode, Universe, Error,
        Outcome, Reason, Dir, Source,
    };

    bool compareNumber(qint64 fieldValue) const;
    bool compareIp(quint32 ip) const;

    Kind kind = Kind::Unknown;
    // Everything that depends only on the value is worked out once here, so
    // that matching a record does no parsing and builds no text for ==/!=.
    bool valueIsNumber = false;
    qint64 number = 0;
    bool valueIsIp = false;
    quint32 ipValue = 0;
    bool byteResult[256] = {}; // result of a text field by its byte value
};

// Resolves the field name to a Kind and prepares the value for that kind. Names are compared
// exactly, so the caller must pass the field in lower case and in its "qor." spelling. An unlisted
// name stays Unknown, which is not an error: such a comparison compiles and matches no record,
// even with !=.
CompareNode::CompareNode(QString f, CompareOp o, QString v) : field(std::move(f)), op(o), value(std::move(v))
{
    static const struct { const char* name; Kind kind; } fields[] = {
        {"ip.src", Kind::IpSrc}, {"ip.dst", Kind::IpDst}, {"ip.addr", Kind::IpAddr},
        {"udp.srcport", Kind::SrcPort}, {"udp.dstport", Kind::DstPort}, {"udp.port", Kind::AnyPort},
        {"frame.len", Kind::FrameLen}, {"artnet.opcode", Kind::Opcode}, {"artnet.universe", Kind::Universe},
        {"qor.error", Kind::Error}, {"qor.outcome", Kind::Outcome}, {"qor.reason", Kind::Reason},
        {"qor.dir", Kind::Dir}, {"qor.source", Kind::Source},
    };
    for (const auto& entry : fields) {
        if (field == QLatin1String(entry.name)) {
            kind = entry.kind;
            break;
        }
    }

    switch (kind) {
    case Kind::SrcPort: case Kind::DstPort: case Kind::AnyPort: case Kind::FrameLen:
    case Kind::Opcode: case Kind::Universe: case Kind::Error:
        valueIsNumber = parseNumber(value, &number);
        // Names stand for opcodes, so `artnet.opcode == artdmx` compares with 0x5000. parseNumber
        // writes nothing when it fails, so the number is still 0 here if no name fits, and the
        // test at the end relies on that. A name given the value 0 would therefore be taken as
        // unknown.
        if (!valueIsNumber) {
            const QString key = value.toLower();
            if (key == QLatin1String("kyt") || key == QLatin1String("artdmxkyt"))
                number = 0x5300;
            else if (key == QLatin1String("artdmx"))
                number = 0x5000;
            else if (key == QLatin1String("artpoll"))
                number = 0x2000;
            else if (key == QLatin1String("artpollreply"))
                number = 0x2100;
            valueIsNumber = number != 0;
        }
        break;
    case Kind::IpSrc: case Kind::IpDst: case Kind::IpAddr:
        valueIsIp = parseCanonicalIpv4(value, &ipValue);
        break;
    case Kind::Outcome: case Kind::Reason: case Kind::Dir: case Kind::Source:
        // Works out the answer for all 256 byte values, so matching is a single table lookup. For
        // `qor.outcome != ok` entry 0 is false and the others are true, including the numbers
        // without a name.
        for (int b = 0; b < 256; ++b) {
            QString name;
            if (kind == Kind::Outcome)
                name = outcomeName(b);
            else if (kind == Kind::Reason)
                name = reasonName(b);
            else if (kind == Kind::Dir)
                name = QLatin1String(b != 0 ? "in" : "out");
            else
                name = QLatin1String(b != 0 ? "capture" : "qor");
            byteResult[b] = compareText(name, op, value);
        }
        break;
    case Kind::Unknown:
        break;
    }
}

// A value that is neither a number nor a known name makes the comparison false for every operator,
// != included.
bool CompareNode::compareNumber(qint64 fieldValue) const
{
    if (!valueIsNumber)
        return false;
    switch (op) {
    case CompareOp::Equal: return fieldValue == number;
    case CompareOp::NotEqual: return fieldValue != number;
    case CompareOp::Greater: return fieldValue > number;
    case CompareOp::Less: return fieldValue < number;
    case CompareOp::GreaterOrEqual: return fieldValue >= number;
    case CompareOp::LessOrEqual: return fieldValue <= number;
    // Searches the decimal digits of the field for the value as typed: 64 is found in port 6454,
    // but a value written as 0x... is not found.
    case CompareOp::Contains: return QString::number(fieldValue).contains(value, Qt::CaseSensitive);
    }
    return false;
}

bool CompareNode::compareIp(quint32 ip) const
{
    switch (op) {
    case CompareOp::Equal: return valueIsIp && ip == ipValue;
    // A value that is no complete address equals no address, so != is true for every record,
    // unlike the number fields.
    case CompareOp::NotEqual: return !(valueIsIp && ip == ipValue);
    // Works on the printed address, so a part such as "168.1" can be searched for.
    case CompareOp::Contains: return formatIpv4(ip).contains(value, Qt::CaseInsensitive);
    default: return false;
    }
}

// The text fields index byteResult directly, which requires their stored values to lie between 0
// and 255.
bool CompareNode::matches(const PacketRecord& r, const QString&) const
{
    switch (kind) {
    case Kind::IpSrc: return compareIp(r.srcIp);
    case Kind::IpDst: return compareIp(r.dstIp);
    // Either address may satisfy the test. With != one differing address is enough; !(ip.addr ==
    // x) asks for both to differ.
    case Kind::IpAddr: return compareIp(r.srcIp) || compareIp(r.dstIp);
    case Kind::SrcPort: return compareNumber(r.srcPort);
    case Kind::DstPort: return compareNumber(r.dstPort);
    case Kind::AnyPort: return compareNumber(r.srcPort) || compareNumber(r.dstPort);
    case Kind::FrameLen: return compareNumber(r.length);
    case Kind::Opcode: return compareNumber(r.opcode);
    case Kind::Universe: return compareNumber(r.universe);
    case Kind::Error: return compareNumber(r.errorCode);
    case Kind::Outcome: return byteResult[r.outcome];
    case Kind::Reason: return byteResult[r.reason];
    case Kind::Dir: return byteResult[r.direction];
    case Kind::Source: return byteResult[r.fromCapture];
    case Kind::Unknown: return false;
    }
    return false;
}

using NodeList = std::vector<std::unique_ptr<FilterNode>>;

// A chain of one connective is associative, so it is built as a balanced
// tree: the leaves stay in order (and short-circuit in the same order) while
// the depth grows only with the logarithm of the chain's length.
std::unique_ptr<FilterNode> buildChain(NodeList& items, size_t lo, size_t hi, bool isOr)
{
    // Moves the leaf out, so each item can be used once and the list holds null pointers
    // afterwards. The range must not be empty, or the recursion would not end; the callers push
    // their first operand before calling.
    if (hi - lo == 1)
        return std::move(items[lo]);
    // Five operands split into two and three, giving a depth of 3, where a chain built one by one
    // would be 4 deep. matches recurses along this depth.
    const size_t mid = lo + (hi - lo) / 2;
    std::unique_ptr<FilterNode> left = buildChain(items, lo, mid, isOr);
    std::unique_ptr<FilterNode> right = buildChain(items, mid, hi, isOr);
    if (isOr)
        return std::make_unique<OrNode>(std::move(left), std::move(right));
    return std::make_unique<AndNode>(std::move(left), std::move(right));
}

} // namespace

// The compile's working state: a recursive descent over the token list whose
// depth is bounded by the nesting of parentheses.
class FilterParser
{
public:
    // Keeps a reference to the token list and a pointer to the flag, so both must outlive the
    // parser.
    FilterParser(const std::vector<Token>& t, int textLength, bool* info)
        : tokens(t), endPosition(textLength), needsInfo(info)
    {
    }

    std::unique_ptr<FilterNode> parseOr();

    const std::vector<Token>& tokens;
    int endPosition;
    bool* needsInfo;
    size_t pos = 0;
    int depth = 0;
    QString error;
    int errorPosition = -1;

private:
    std::unique_ptr<FilterNode> parseAnd();
    std::unique_ptr<FilterNode> parseNot();
    std::unique_ptr<FilterNode> parsePrimary();
    // The error text doubles as the failure flag. Each parse step checks it after every nested
    // call and returns null at once, so the first failure is the one reported.
    bool failed() const { return !error.isEmpty(); }
    void fail(const QString& text, int position)
    {
        error = text;
        errorPosition = position;
    }
    // Past the last token it gives the length of the whole text, so an error about something
    // absent at the end still has a position.
    int currentPosition() const { return pos < tokens.size() ? tokens[pos].pos : endPosition; }
};

// The lowest precedence: the operands are whole && chains, so `a || b && c` is read as a || (b &&
// c). It is the entry point for the full filter and also for the inside of each pair of
// parentheses.
std::unique_ptr<FilterNode> FilterParser::parseOr()
{
    NodeList items;
    std::unique_ptr<FilterNode> first = parseAnd();
    if (failed())
        return nullptr;
    items.push_back(std::move(first));
    while (pos < tokens.size() && isKeyword(tokens[pos], "||", "or")) {
        ++pos;
        std::unique_ptr<FilterNode> next = parseAnd();
        if (failed())
            return nullptr;
        items.push_back(std::move(next));
    }
    return buildChain(items, 0, items.size(), true);
}

// Binds tighter than ||, with operands that may carry negations. A single operand comes back from
// buildChain as it is, without a node around it.
std::unique_ptr<FilterNode> FilterParser::parseAnd()
{
    NodeList items;
    std::unique_ptr<FilterNode> first = parseNot();
    if (failed())
        return nullptr;
    items.push_back(std::move(first));
    while (pos < tokens.size() && isKeyword(tokens[pos], "&&", "and")) {
        ++pos;
        std::unique_ptr<FilterNode> next = parseNot();
        if (failed())
            return nullptr;
        items.push_back(std::move(next));
    }
    return buildChain(items, 0, items.size(), false);
}

std::unique_ptr<FilterNode> FilterParser::parseNot()
{
    // A run of negations is read in a loop; an even count cancels out.
    size_t negations = 0;
    while (pos < tokens.size() && isKeyword(tokens[pos], "!", "not")) {
        ++negations;
        ++pos;
    }
    std::unique_ptr<FilterNode> node = parsePrimary();
    if (failed())
        return nullptr;
    // The operand is a whole comparison or group, so `!ip.src == x` negates the comparison and not
    // the field. Three negations build one NotNode and two build none, which keeps a long run from
    // deepening the tree.
    if (negations % 2 == 1)
        return std::make_unique<NotNode>(std::move(node));
    return node;
}

std::unique_ptr<FilterNode> FilterParser::parsePrimary()
{
    if (pos >= tokens.size()) {
        fail(trPacketLog("Unexpected end of filter."), endPosition);
        return nullptr;
    }
    const Token& token = tokens[pos];
    if (!token.quoted && token.text == QLatin1String("(")) {
        // Each open parenthesis costs a round of four nested parser calls, so this limit is what
        // bounds the stack. The position reported is that of the parenthesis that goes too far.
        if (depth >= PacketFilter::MaxNesting) {
            fail(trPacketLog("Filter is nested too deeply."), token.pos);
            return nullptr;
        }
        ++pos;
        ++depth;
        std::unique_ptr<FilterNode> inner = parseOr();
        // Counts back before the failure check, so depth tells only the parentheses open now:
        // groups side by side, as in (a) || (b), do not add up.
        --depth;
        if (failed())
            return nullptr;
        if (pos < tokens.size() && !tokens[pos].quoted && tokens[pos].text == QLatin1String(")")) {
            ++pos;
            return inner;
        }
        fail(trPacketLog("Missing ')'."), currentPosition());
        return nullptr;
    }

    const QString& word = token.text;
    ++pos;
    // One token of lookahead decides the meaning: a word followed by an operator is a field,
    // otherwise it is text to find in `info`. A word that should be searched for can therefore not
    // stand directly before "contains" or "eq", unless that next word is quoted.
    const FilterOperator* op = pos < tokens.size() ? findOperator(tokens[pos]) : nullptr;
    if (op == nullptr) {
        *needsInfo = true;
        return std::make_unique<ContainsNode>(word);
    }
    const int opPosition = tokens[pos].pos;
    ++pos;
    // The operator was the last token, so the error points at it rather than at the end of the
    // text.
    if (pos >= tokens.size()) {
        fail(trPacketLog("Missing value after '%1'.").arg(op->text), opPosition);
        return nullptr;
    }
    // Whatever token comes next is the value, quoted or not. Values with spaces or symbols need
    // quotes to arrive as one token.
    QString value = tokens[pos].text;
    ++pos;
    // Makes field names case-blind and brings both prefixes to the one spelling that CompareNode
    // knows: "ORBA.Dir" becomes "qor.dir".
    QString field = word.toLower();
    if (field.startsWith(QLatin1String("orba.")))
        field.replace(0, 5, QStringLiteral("qor."));
    // The value needs the same mapping, since CompareNode names an own-socket record "qor". It
    // applies to the exact value only, after the field has been renamed.
    if (field == QLatin1String("qor.source") && value.compare(QLatin1String("orba"), Qt::CaseInsensitive) == 0)
        value = QStringLiteral("qor");
    return std::make_unique<CompareNode>(std::move(field), op->op, std::move(value));
}

FilterNode::~FilterNode() = default;

// Word forms and symbols share one CompareOp. tokenize knows the symbols by itself, so a new
// symbol has to be added there too, while a new word needs only its row here.
const QList<FilterOperator>& operatorTable()
{
    static const QList<FilterOperator> table = {
        {QStringLiteral("=="), CompareOp::Equal},
        {QStringLiteral("!="), CompareOp::NotEqual},
        {QStringLiteral(">="), CompareOp::GreaterOrEqual},
        {QStringLiteral("<="), CompareOp::LessOrEqual},
        {QStringLiteral(">"), CompareOp::Greater},
        {QStringLiteral("<"), CompareOp::Less},
        {QStringLiteral("contains"), CompareOp::Contains},
        {QStringLiteral("eq"), CompareOp::Equal},
        {QStringLiteral("ne"), CompareOp::NotEqual},
    };
    return table;
}

PacketFilter::PacketFilter() = default;
PacketFilter::~PacketFilter() = default;
PacketFilter::PacketFilter(PacketFilter&&) noexcept = default;
PacketFilter& PacketFilter::operator=(PacketFilter&&) noexcept = default;

bool PacketFilter::compile(const QString& text)
{
    // Clears the results of an earlier compile first, so that no old tree or message outlives the
    // new text.
    m_text = text;
    m_errorText.clear();
    m_errorPosition = -1;
    m_root.reset();
    m_needsInfo = false;

    int from = 0;
    int to = text.size();
    while (from < to && isFilterSpace(text.at(from)))
        ++from;
    while (to > from && isFilterSpace(text.at(to - 1)))
        --to;
    if (from == to) {
        m_matchAll = true;
        return true;
    }

    m_matchAll = false;
    const std::vector<Token> tokens = tokenize(text, from, to);
    // Text made only of lone "=", "&" or "|" yields no tokens and is treated like a blank filter,
    // not as an error.
    if (tokens.empty()) {
        m_matchAll = true;
        return true;
    }

    // Collected in a local and copied at the end, so a failed compile leaves the member false.
    bool needsInfo = false;
    FilterParser parser(tokens, text.size(), &needsInfo);
    std::unique_ptr<FilterNode> tree = parser.parseOr();
    if (!parser.error.isEmpty()) {
        m_errorText = parser.error;
        m_errorPosition = parser.errorPosition;
        m_matchAll = true;
        return false;
    }
    // parseOr stops at the first token it cannot use and reports nothing, so leftovers must be
    // caught here: `a b` fails at "b", position 2.
    if (parser.pos < tokens.size()) {
        const Token& extra = tokens[parser.pos];
        m_errorText = trPacketLog("Unexpected token: %1").arg(extra.text);
        m_errorPosition = extra.pos;
        m_matchAll = true;
        return false;
    }
    m_root = std::move(tree);
    m_needsInfo = needsInfo;
    return true;
}

// `info` is read only by bare-word searches; when the compiled filter has none, its content has no
// effect on the result.
bool PacketFilter::matches(const PacketRecord& record, const QString& info) const
{
    // The null check also covers a filter whose tree was moved away; it lets every record through.
    if (m_matchAll || !m_root)
        return true;
    return m_root->matches(record, info);
}

QString helpLine(const char* example, const QString& note)
{
    const QString ex = QString::fromLatin1(example);
    if (note.isEmpty())
        return ex;
    // Pads the example to 28 characters and adds two spaces, so the notes line up in a fixed-width
    // font. A longer example is not cut, it only pushes its note to the right.
    return QStringLiteral("%1  %2").arg(ex.leftJustified(28), QLatin1Char('(') + note + QLatin1Char(')'));
}

// The examples must stay valid input for compile. Field names and value names are passed
// untranslated, because the filter knows them only in this spelling; just the explanations go
// through translation.
QStringList filterSyntaxHelp()
{
    const QString either = trPacketLog("source or destination");
    QStringList lines;
    lines << helpLine("ip.src == 192.168.1.50", QString())
          << helpLine("ip.dst == 192.168.1.50", QString())
          << helpLine("ip.addr == 192.168.1.50", either)
          << helpLine("udp.port == 6454", either)
          << helpLine("udp.srcport == 6454", QString())
          << helpLine("udp.dstport == 6454", QString())
          << helpLine("frame.len > 100", QString())
          << helpLine("artnet.opcode == artdmx", QStringLiteral("artpoll, artpollreply, kyt, 0x5000"))
          << helpLine("artnet.universe == 0", QString())
          << helpLine("orba.outcome == failed", QStringLiteral("ok, failed, notsent, partial"))
          << helpLine("orba.reason == offline", QStringLiteral("transferclosed, testmode, nosocket, invalidtarget"))
          << helpLine("orba.error == 10055", QString())
          << helpLine("orba.dir == in", QStringLiteral("out"))
          << helpLine("orba.source == orba", QStringLiteral("capture"))
          << QString()
          << trPacketLog("Connectives:  &&  and   ||  or   !  not   ( )")
          << trPacketLog("Operators:    ==  !=  >  <  >=  <=  contains")
          << QString()
          << trPacketLog("A word typed without a field name is searched in the Info column.")
          << trPacketLog("Holvane QOR's qor.* field names work as well.")
          << QString()
          << trPacketLog("Examples:")
          << QStringLiteral("  orba.dir == in && artnet.opcode == artdmx")
          << QStringLiteral("  ip.src == 192.168.1.50 && artnet.universe == 0")
          << QStringLiteral("  !(artnet.opcode == artpoll)")
          << QStringLiteral("  orba.outcome == failed || orba.outcome == notsent");
    return lines;
}

// Takes the first octet from the top byte. parseCanonicalIpv4 accepts exactly the texts produced
// here, so a change of format has to be made in both.
QString formatIpv4(quint32 hostOrderIp)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((hostOrderIp >> 24) & 0xFF)
        .arg((hostOrderIp >> 16) & 0xFF)
        .arg((hostOrderIp >> 8) & 0xFF)
        .arg(hostOrderIp & 0xFF);
}

} // namespace PacketLog
