#pragma once

#include <QString>

// Whether two paths name the same file, as the file system sees it. Windows
// file names ignore letter case, so there the key is the absolute path in
// lower case; elsewhere "A.hvx" and "a.hvx" are two files, and the key is the
// canonical path with symbolic links and ".." resolved.
namespace Platform {

// A key under which every path that names one file compares equal. A path
// that does not exist keys by its cleaned absolute form.
QString fileIdentityKey(const QString& path);

// fileIdentityKey(a) == fileIdentityKey(b); two empty paths are not the same file.
bool isSameFile(const QString& a, const QString& b);

} // namespace Platform
