#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// A user-visible text whose translation waits until it is shown.
//
// Translatable: { context, source } with arguments and tail parts added later.
// Literal: context and source null, `literal` holds the text (never translated).
// Empty: every field empty; renders as a null text.
//
// Arguments fill the markers by number: the first argument the lowest %N in
// the text, the second the next lowest, in every place it occurs. Markers are
// filled in one pass, so an argument's own text is never searched for markers.
// Tail parts are rendered and appended after every argument is in.
struct Message
{
    const char* context = nullptr;
    const char* source = nullptr;
    QString literal;
    std::vector<Message> args;
    std::vector<Message> tail;

    static Message fromLiteral(const QString& text)
    {
        Message m;
        m.literal = text;
        return m;
    }

    Message& arg(const QString& text);
    Message& arg(int value);
    Message& arg(ushort value);
    Message& arg(qint64 value);
    Message& arg(quint64 value);

    // Text in the current interface language.
    QString toString() const;
    // The same text in English.
    QString toSourceString() const;

    bool isEmpty() const { return source == nullptr && literal.isEmpty() && args.empty() && tail.empty(); }
};
