#include "i18n/message.h"

#include <QCoreApplication>

Message& Message::arg(const QString& text)
{
    args.push_back(fromLiteral(text));
    return *this;
}

Message& Message::arg(int value) { return arg(QString::number(value)); }
Message& Message::arg(ushort value) { return arg(QString::number(value)); }
Message& Message::arg(qint64 value) { return arg(QString::number(value)); }
Message& Message::arg(quint64 value) { return arg(QString::number(value)); }

namespace {

// Reads a place marker (%1 to %99, one or two digits) at `i`; 0 when there is none.
int markerAt(const QString& text, qsizetype i, qsizetype* length)
{
    if (text.at(i) != QLatin1Char('%') || i + 1 >= text.size() || !text.at(i + 1).isDigit())
        return 0;
    int n = text.at(i + 1).digitValue();
    qsizetype len = 2;
    if (i + 2 < text.size() && text.at(i + 2).isDigit()) {
        n = n * 10 + text.at(i + 2).digitValue();
        len = 3;
    }
    *length = len;
    return n;
}

// Fills the markers of `text` in one pass: the lowest marker number present
// takes the first argument, the next lowest the second, and so on. Markers
// that arrive inside an argument's text are left as they are, so a file or
// group name that happens to hold "%2" is shown as written.
QString substitute(const QString& text, const std::vector<QString>& rendered)
{
    bool present[100] = {};
    for (qsizetype i = 0, len = 0; i < text.size(); ++i)
        if (int n = markerAt(text, i, &len); n > 0)
            present[n] = true;

    const QString* byMarker[100] = {};
    std::size_t next = 0;
    for (int n = 1; n < 100 && next < rendered.size(); ++n)
        if (present[n])
            byMarker[n] = &rendered[next++];
    if (next < rendered.size())
        qWarning("Message: %d argument(s) found no place marker in \"%s\"",
                 int(rendered.size() - next), qPrintable(text));

    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype len = 0;
        const int n = markerAt(text, i, &len);
        if (n > 0 && byMarker[n]) {
            out += *byMarker[n];
            i += len;
        } else {
            out += text.at(i++);
        }
    }
    return out;
}

template <bool Translate>
QString render(const Message& m)
{
    QString text;
    if (m.source == nullptr)
        text = m.literal;
    else if (Translate)
        text = QCoreApplication::translate(m.context, m.source, nullptr, -1);
    else
        text = QString::fromUtf8(m.source);

    if (!m.args.empty()) {
        std::vector<QString> rendered;
        rendered.reserve(m.args.size());
        for (const Message& a : m.args)
            rendered.push_back(render<Translate>(a));
        text = substitute(text, rendered);
    }
    for (const Message& t : m.tail)
        text += render<Translate>(t);
    return text;
}

} // namespace

QString Message::toString() const { return render<true>(*this); }
QString Message::toSourceString() const { return render<false>(*this); }
