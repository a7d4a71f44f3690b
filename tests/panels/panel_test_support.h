#pragma once

// Helpers the panel tests share: a translator that marks the texts of one
// context and a language switch as the application sees it. File dialogs are
// answered with the helpers of dialog_answers.h.

#include <QApplication>
#include <QTranslator>

namespace PanelTest {

// Marks every text of one context, so a test sees which texts were translated.
class MarkingTranslator : public QTranslator
{
public:
    explicit MarkingTranslator(const char* context)
        : context(context)
    {
    }
    QString translate(const char* ctx, const char* source, const char*, int) const override
    {
        return qstrcmp(ctx, context) == 0 ? QStringLiteral("[%1]").arg(QString::fromUtf8(source)) : QString();
    }
    bool isEmpty() const override { return false; }

private:
    const char* context;
};

inline void switchLanguage(QTranslator* translator, bool install)
{
    if (install)
        QCoreApplication::installTranslator(translator);
    else
        QCoreApplication::removeTranslator(translator);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCoreApplication::processEvents();
}

} // namespace PanelTest
