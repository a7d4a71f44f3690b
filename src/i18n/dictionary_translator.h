#pragma once

#include <QHash>
#include <QString>
#include <QTranslator>

namespace I18n {

// Translates by the English source text alone: the context, the
// disambiguation and the plural count are ignored, so one English text has one
// translation wherever it is used.
class DictionaryTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    ~DictionaryTranslator() override;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;

    QHash<QString, QString> entries;
};

} // namespace I18n
