#pragma once

#include <QDialog>

class QEvent;
class QLabel;
class QListWidget;
class QPushButton;

// The modal interface-language picker. It switches nothing: the caller reads
// selectedLanguage() after an accepted exec() and switches to it.
class LanguageDialog : public QDialog
{
    Q_OBJECT

public:
    LanguageDialog(const QString& currentCode, QWidget* parent = nullptr);
    ~LanguageDialog() override;

    // The code of the highlighted language; the default language's code when
    // none is.
    QString selectedLanguage() const;

    QLabel* title = nullptr;
    QListWidget* list = nullptr;
    QLabel* note = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
};
