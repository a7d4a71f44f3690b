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

    for (const Message& a : m.args)
        text = text.arg(render<Translate>(a), 0, QLatin1Char(' '));
    for (const Message& t : m.tail)
        text += render<Translate>(t);
    return text;
}

} // namespace

QString Message::toString() const { return render<true>(*this); }
QString Message::toSourceString() const { return render<false>(*this); }
