#pragma once

#include "style/qor_style.h"

#include <QLabel>
#include <QString>

#include <functional>

// A callable that returns a freshly translated text each time it is asked.
using TextProvider = std::function<QString()>;

// A label that shows one status message and keeps it in the interface
// language: the message is held as a provider and asked again on every
// language change. It has no meta-object of its own, so the style sheet
// matches it as a QLabel.
class StatusLabel : public QLabel
{
public:
    explicit StatusLabel(QWidget* parent = nullptr);
    ~StatusLabel() override;

    // Keeps the provider (the previous one is dropped), styles the label for
    // the level and shows the provider's text at once. An empty provider shows
    // an empty text.
    void setMessage(TextProvider provider, QorStyle::MsgLevel level);
    // A text shown unchanged in every language.
    void setMessage(const QString& text, QorStyle::MsgLevel level);

    // Shows what the provider returns now.
    void refreshText();

protected:
    void changeEvent(QEvent* event) override;

private:
    TextProvider textProvider;
};
