/*
 * Holds the message as a callable and puts its result into the label, both when a message is set
 * and when Qt reports a language change.
 */
#include "style/status_label.h"

#include <QEvent>

#include <utility>

StatusLabel::StatusLabel(QWidget* parent)
    : QLabel(parent)
{
}

StatusLabel::~StatusLabel() = default;

void StatusLabel::setMessage(TextProvider provider, QorStyle::MsgLevel level)
{
    textProvider = std::move(provider);
    QorStyle::setMsgLevel(this, level);
    refreshText();
}

void StatusLabel::setMessage(const QString& text, QorStyle::MsgLevel level)
{
    // The lambda keeps its own copy, so later refreshes repeat it.
    setMessage(TextProvider([text] { return text; }), level);
}

void StatusLabel::refreshText()
{
    setText(textProvider ? textProvider() : QString());
}

void StatusLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        refreshText();
    QLabel::changeEvent(event);
}
