#pragma once

// Helpers the panel tests share: a translator that marks the texts of one
// context, a language switch as the application sees it, and answering the
// file dialog a panel opens.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QTranslator>
#include <QVariant>

#include <functional>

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

// Runs `handle` on the next file dialog once it is open. A dialog handled
// before may still be the active modal widget for a moment after it closed,
// so each one is marked and never taken twice.
inline void onFileDialog(std::function<void(QFileDialog*)> handle)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handle] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && !dialog->property("zozHandled").toBool()) {
            dialog->setProperty("zozHandled", true);
            poll->stop();
            poll->deleteLater();
            handle(dialog);
        }
    });
    poll->start();
}

// Types `file` into the dialog's name field and accepts. selectFile() is not
// enough: it leaves the field alone while the field has the focus, which the
// offscreen dialog gets at a moment of its own.
inline void chooseInDialog(QFileDialog* dialog, const QString& file)
{
    auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!nameEdit) {
        dialog->reject(); // the caller's checks then fail instead of hanging
        return;
    }
    nameEdit->setText(file);
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
}

} // namespace PanelTest
