#include "i18n/dictionary_translator.h"

namespace I18n {

DictionaryTranslator::~DictionaryTranslator() = default;

QString DictionaryTranslator::translate(const char*, const char* sourceText, const char*, int) const
{
    // A null answer lets Qt ask the next translator, then fall back to the source.
    if (sourceText == nullptr || *sourceText == '\0' || entries.isEmpty())
        return QString();
    return entries.value(QString::fromUtf8(sourceText));
}

bool DictionaryTranslator::isEmpty() const { return entries.isEmpty(); }

} // namespace I18n
