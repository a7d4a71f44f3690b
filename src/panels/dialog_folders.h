#pragma once

#include <QString>
#include <QStringList>

// Where a file or folder dialog opens, worked out from what the user typed in
// a path field. Every panel that browses uses these, so that all dialogs pick
// their start folder by the same rule. An empty result lets the platform's
// dialog choose its own default.
namespace DialogFolders {

// The absolute path of the folder that holds what `text` (trimmed) names:
// everything before its last separator, or the process's current folder when
// there is no separator (an empty text too). Empty when that folder does not
// exist. For an existing file or folder this is the folder that contains it.
QString startFolder(const QString& text);

// The start folder of the first of `texts` that is not blank after trimming
// and whose folder exists; empty when none has one.
QString suggestedFolder(const QStringList& texts);

// startFolder(text) for a text that is not blank; when the text is blank or
// its folder does not exist, suggestedFolder(fallbackTexts).
QString startFolderOr(const QString& text, const QStringList& fallbackTexts);

} // namespace DialogFolders
