/*
 * Fills a modal list with one row per entry of I18n::languages() and keeps the language code in
 * the row's Qt::UserRole. The constructor builds the widgets without texts; retranslateUi writes
 * them at the end of construction and after each LanguageChange event. Accepting only closes the
 * dialog, and the choice is then read from the current row through selectedLanguage().
 */
#include "panels/language_dialog.h"

#include "i18n/i18n.h"
#include "style/qor_style.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

LanguageDialog::LanguageDialog(const QString& currentCode, QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    title = new QLabel(this);
    QorStyle::setRole(title, QorStyle::Section);
    column->addWidget(title);

    list = new QListWidget(this);
    for (const I18n::Language& language : I18n::languages()) {
        // Constructing the item with the list appends it and gives the list ownership. Row order
        // must stay that of I18n::languages(), because retranslateUi pairs rows and languages by
        // index.
        auto* item = new QListWidgetItem(list);
        item->setData(Qt::UserRole, language.code);
        item->setData(Qt::SizeHintRole, QSize(0, 30));
        if (language.code == currentCode)
            list->setCurrentItem(item);
    }
    // A code that matches no language falls back to the first row. An empty list stays without a
    // current item, which selectedLanguage() handles.
    if (list->currentItem() == nullptr && list->count() > 0)
        list->setCurrentRow(0);
    column->addWidget(list, 1);

    note = new QLabel(this);
    note->setWordWrap(true);
    QorStyle::setRole(note, QorStyle::Info);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancelButton = new QPushButton(this);
    saveButton = new QPushButton(this);
    saveButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);

    connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(saveButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Must follow the creation of the labels, buttons and rows, since it writes to them without
    // checking for null.
    retranslateUi();
    resize(380, 420);
}

LanguageDialog::~LanguageDialog() = default;

QString LanguageDialog::selectedLanguage() const
{
    const QListWidgetItem* item = list->currentItem();
    if (item == nullptr)
        return I18n::defaultLanguage();
    return item->data(Qt::UserRole).toString();
}

void LanguageDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDialog::changeEvent(event);
}

void LanguageDialog::retranslateUi()
{
    setWindowTitle(tr("Language"));
    title->setText(tr("Interface language"));
    note->setText(tr("The interface switches to the selected language as soon as you press Save."));
    saveButton->setText(tr("Save"));
    cancelButton->setText(tr("Cancel"));

    // A language whose English name translates to its own name (German in the
    // German interface) is not named twice.
    const QList<I18n::Language>& languages = I18n::languages();
    for (int i = 0; i < list->count() && i < languages.size(); ++i) {
        const I18n::Language& language = languages.at(i);
        const QString translated = QCoreApplication::translate("LanguageDialog", language.englishName);
        // With the native name "Deutsch" and the translation "German" the row reads "Deutsch
        // (German)".
        list->item(i)->setText(language.nativeName == translated
                                   ? language.nativeName
                                   : QStringLiteral("%1   (%2)").arg(language.nativeName, translated));
    }
}
