#pragma once

#include <QString>

// Looking at and copying folder trees without ever following a symbolic link
// (or, on Windows, a junction or shortcut). The install step runs with rights
// that the owner of its source folder does not have: a link there could
// point it at any folder of the system. On POSIX systems every step is taken
// relative to the folder opened before it, so a link put in place while a
// tree is being read or written is met as a link, never followed.
namespace Platform {

// `path` as an absolute, cleaned path whose folders above the last component
// are resolved (links and ".." taken out); the last component is kept as
// written, so that a link there stays visible. Folders that do not exist yet
// are kept as written. Empty for an empty path.
QString resolvedParentPath(const QString& path);

// What a folder tree is made of, read without following any link.
struct TreeInspection
{
    // `path` is a folder, reached without a link at any step of the path.
    bool isFolder = false;
    // The first entry inside (hidden ones included) that is a link, neither a
    // folder nor a regular file, or could not be read; empty when none.
    QString irregular;

    bool plain() const { return isFolder && irregular.isEmpty(); }
};

// Reads the tree at the absolute path `path`; no step of `path` itself may be
// a link, so pass a resolved path (resolvedParentPath).
TreeInspection inspectTree(const QString& path);

// What a link (or other entry that is neither a folder nor a regular file)
// inside the source of a copy makes of it.
enum class LinkPolicy {
    LeaveOut, // not copied; the rest is
    Refuse    // nothing is copied at all (the tree is read before anything is written)
};

enum class TreeCopyFailure {
    None,
    SourceMissing,    // the source is not a folder reached without a link
    TargetNotCreated, // a target folder could not be made, or is a link
    TargetNotRemoved, // a file in the way could not be removed
    FileNotCopied,    // a file could not be read or written
    IrregularSource   // LinkPolicy::Refuse met a link or an unreadable entry
};

struct TreeCopyResult
{
    TreeCopyFailure failure = TreeCopyFailure::None;
    QString path; // the folder or file the failure names

    bool ok() const { return failure == TreeCopyFailure::None; }
};

// Copies the folders and regular files below `from` into `to`, replacing
// files there and creating `to` (with missing parents) when it is missing.
// Hidden entries are not copied. Both are absolute paths that are taken with
// no link at any step (pass resolved paths). A link met where a target folder
// goes stops the copy; one where a target file goes is replaced, not written
// through. Permission bits are kept, set-user and set-group bits never. Stops
// at the first failure, leaving what was copied so far.
TreeCopyResult copyTreeWithoutLinks(const QString& from, const QString& to,
                                    LinkPolicy links = LinkPolicy::LeaveOut);

} // namespace Platform
