#pragma once

#include "netlog/packet_record.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// The network log's display filter: a one-line language of field comparisons,
// bare words searched in the Info text, and/or/not with parentheses. An empty
// or invalid filter matches every record.
namespace PacketLog {

enum class CompareOp : quint32 {
    Equal = 0,
    NotEqual = 1,
    Greater = 2,
    Less = 3,
    GreaterOrEqual = 4,
    LessOrEqual = 5,
    Contains = 6,
};

struct FilterOperator
{
    QString text; // lower case, as the error texts spell it
    CompareOp op;
};

// Built once on first use; a token is an operator when it equals one of these
// texts ignoring case.
const QList<FilterOperator>& operatorTable();

// One node of a compiled filter. Each node owns its children.
class FilterNode
{
public:
    virtual ~FilterNode();
    virtual bool matches(const PacketRecord& record, const QString& info) const = 0;
};

class PacketFilter
{
public:
    // Parentheses may nest this deep; deeper text is refused so that neither
    // compiling nor matching can exhaust the stack.
    static constexpr int MaxNesting = 200;

    PacketFilter();
    ~PacketFilter();
    PacketFilter(PacketFilter&&) noexcept;
    PacketFilter& operator=(PacketFilter&&) noexcept;
    PacketFilter(const PacketFilter&) = delete;
    PacketFilter& operator=(const PacketFilter&) = delete;

    // Replaces the filter with the compiled text. False with errorText() set
    // when the text is invalid; the filter then matches everything.
    bool compile(const QString& text);

    // `info` must be the record's Info text when needsInfo() is set; otherwise
    // an empty text will do.
    bool matches(const PacketRecord& record, const QString& info) const;

    const QString& text() const { return m_text; }
    const QString& errorText() const { return m_errorText; }
    // Character offset into text() of the token that the error is about (the
    // text's length for an unexpected end); -1 after a success.
    int errorPosition() const { return m_errorPosition; }
    bool matchAll() const { return m_matchAll; }
    bool needsInfo() const { return m_needsInfo; }

private:
    QString m_text;
    QString m_errorText;
    int m_errorPosition = -1;
    bool m_matchAll = true;
    bool m_needsInfo = false;
    std::unique_ptr<FilterNode> m_root;
};

// The syntax help that the log window shows, 26 lines.
QStringList filterSyntaxHelp();
// "example" alone for an empty note, else the example padded to 28 characters,
// two spaces and the note in parentheses.
QString helpLine(const char* example, const QString& note);
// Dotted text of a host-order address; "0.0.0.0" for 0, unlike ipv4Text.
QString formatIpv4(quint32 hostOrderIp);

} // namespace PacketLog
