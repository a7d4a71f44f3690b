#include "platform/folder_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#ifndef Q_OS_WIN
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

namespace Platform {

namespace {

// Deeper trees than this are not walked: an updater package is a few levels
// deep, and a forged tree thousands of levels deep must not exhaust the stack.
constexpr int MaxDepth = 128;

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// What every platform's copier keeps: the policy for links and the first
// failure, which stops the walk.
class CopierState
{
public:
    TreeCopyResult result;

protected:
    explicit CopierState(LinkPolicy links) : links(links) {}

    bool fail(TreeCopyFailure failure, const QString& path)
    {
        result = {failure, path};
        return false;
    }

    LinkPolicy links;
};

} // namespace

QString resolvedParentPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo info(cleaned);
    if (info.isRoot())
        return cleaned;

    QStringList kept {info.fileName()};
    QString ancestor = info.path();
    QString resolved;
    for (;;) {
        const QFileInfo step(ancestor);
        resolved = step.canonicalFilePath();
        if (!resolved.isEmpty() || step.isRoot())
            break;
        kept.prepend(step.fileName());
        ancestor = step.path();
    }
    if (resolved.isEmpty())
        resolved = ancestor;
    return QDir::cleanPath(QDir(resolved).filePath(kept.join(QLatin1Char('/'))));
}

#ifndef Q_OS_WIN

namespace {

// A descriptor closed when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }

private:
    int fd;
};

#ifdef O_PATH
constexpr int StepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC; // no read right needed on the way
#else
constexpr int StepFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isFolderFd(int fd)
{
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens `name` in `parent` as a folder, never through a link (an O_PATH open
// with O_NOFOLLOW can hand back the link itself, hence the type check).
int openFolderAt(int parent, const char* name, int flags)
{
    const int fd = ::openat(parent, name, flags);
    if (fd >= 0 && !isFolderFd(fd)) {
        ::close(fd);
        errno = ENOTDIR;
        return -1;
    }
    return fd;
}

// Opens the folder at the absolute `path` one component at a time from the
// root, each relative to the one before and none through a link; with
// `create`, missing folders are made on the way. -1 on failure.
int openFolderStrictly(const QString& path, bool create)
{
    const QString cleaned = QDir::cleanPath(path);
    if (!cleaned.startsWith(QLatin1Char('/')))
        return -1;
    QList<QByteArray> parts = QFile::encodeName(cleaned).split('/');
    parts.removeAll(QByteArray());
    int fd = ::open("/", FolderFlags);
    for (qsizetype i = 0; fd >= 0 && i < parts.size(); ++i) {
        const QByteArray& part = parts.at(i);
        if (part == "." || part == "..") {
            ::close(fd);
            return -1;
        }
        const int flags = i + 1 == parts.size() ? FolderFlags : StepFlags;
        int next = openFolderAt(fd, part.constData(), flags);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, part.constData(), 0777) == 0 || errno == EEXIST)
                next = openFolderAt(fd, part.constData(), flags);
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

// The names in the open folder `folder`, "." and ".." left out.
bool listNames(int folder, QList<QByteArray>* names)
{
    const int listing = ::dup(folder);
    if (listing < 0)
        return false;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return false;
    }
    ::rewinddir(dir); // the duplicate shares the position of an earlier listing
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->append(name);
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

// Walks the open folder and reports in `irregular` the first entry that is
// not a folder or a regular file, or cannot be read.
bool scanFolder(int folder, const QString& folderPath, int depth, QString* irregular)
{
    QList<QByteArray> names;
    if (depth > MaxDepth || !listNames(folder, &names)) {
        *irregular = folderPath;
        return false;
    }
    for (const QByteArray& name : names) {
        const QString path = joined(folderPath, QFile::decodeName(name));
        struct stat st {};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *irregular = path;
            return false;
        }
        if (S_ISREG(st.st_mode))
            continue;
        if (!S_ISDIR(st.st_mode)) {
            *irregular = path;
            return false;
        }
        const Fd sub(openFolderAt(folder, name.constData(), FolderFlags));
        if (!sub.valid()) {
            *irregular = path;
            return false;
        }
        if (!scanFolder(sub.get(), path, depth + 1, irregular))
            return false;
    }
    return true;
}

class TreeCopier : public CopierState
{
public:
    explicit TreeCopier(LinkPolicy links) : CopierState(links) {}

    bool copyFolder(int from, int to, const QString& fromPath, const QString& toPath, int depth)
    {
        QList<QByteArray> names;
        if (depth > MaxDepth || !listNames(from, &names))
            return fail(TreeCopyFailure::SourceMissing, fromPath);
        for (const QByteArray& name : names) {
            if (name.startsWith('.'))
                continue; // hidden
            const QString source = joined(fromPath, QFile::decodeName(name));
            const QString target = joined(toPath, QFile::decodeName(name));
            struct stat st {};
            if (::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // gone since the listing
                return fail(TreeCopyFailure::FileNotCopied, source);
            }
            if (S_ISDIR(st.st_mode)) {
                if (!copySubfolder(from, to, name, source, target, depth))
                    return false;
            } else if (S_ISREG(st.st_mode)) {
                if (!copyFile(from, to, name, source, target))
                    return false;
            } else if (!leaveOut(source)) {
                return false;
            }
        }
        return true;
    }

private:
    // A link or a special file in the source: true when the copy goes on.
    bool leaveOut(const QString& source)
    {
        return links == LinkPolicy::LeaveOut || fail(TreeCopyFailure::IrregularSource, source);
    }

    bool copySubfolder(int from, int to, const QByteArray& name, const QString& source, const QString& target,
                       int depth)
    {
        const Fd sub(openFolderAt(from, name.constData(), FolderFlags));
        if (!sub.valid()) {
            if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)
                return leaveOut(source); // turned into a link (or went) since it was looked at
            return fail(TreeCopyFailure::SourceMissing, source);
        }
        if (::mkdirat(to, name.constData(), 0777) != 0 && errno != EEXIST)
            return fail(TreeCopyFailure::TargetNotCreated, target);
        const Fd made(openFolderAt(to, name.constData(), FolderFlags));
        if (!made.valid())
            return fail(TreeCopyFailure::TargetNotCreated, target);
        return copyFolder(sub.get(), made.get(), source, target, depth + 1);
    }

    bool copyFile(int from, int to, const QByteArray& name, const QString& source, const QString& target)
    {
        // Non-blocking, so that a pipe put in place of the file cannot hold
        // the copy; it is then told apart by its type.
        const Fd in(::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!in.valid()) {
            if (errno == ELOOP || errno == ENOENT)
                return leaveOut(source);
            return fail(TreeCopyFailure::FileNotCopied, source);
        }
        struct stat st {};
        if (::fstat(in.get(), &st) != 0)
            return fail(TreeCopyFailure::FileNotCopied, source);
        if (!S_ISREG(st.st_mode))
            return leaveOut(source);

        // Whatever is in the way (a link included) goes; nothing is written
        // through it, as the new file is made exclusively.
        struct stat existing {};
        if (::fstatat(to, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
            && ::unlinkat(to, name.constData(), 0) != 0)
            return fail(TreeCopyFailure::TargetNotRemoved, target);
        const int out = ::openat(to, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0)
            return fail(TreeCopyFailure::FileNotCopied, source);

        bool written = true;
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                written = got == 0;
                break;
            }
            for (ssize_t done = 0; written && done < got;) {
                const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    written = false;
                else
                    done += put;
            }
            if (!written)
                break;
        }
        // Permissions as the source has them, but never set-user or
        // set-group: the copy may be made by a more privileged user.
        written = ::fchmod(out, st.st_mode & 0777) == 0 && written;
        written = ::close(out) == 0 && written;
        if (!written) {
            ::unlinkat(to, name.constData(), 0);
            return fail(TreeCopyFailure::FileNotCopied, source);
        }
        return true;
    }
};

} // namespace

TreeInspection inspectTree(const QString& path)
{
    TreeInspection inspection;
    const Fd folder(openFolderStrictly(path, false));
    if (!folder.valid())
        return inspection;
    inspection.isFolder = true;
    scanFolder(folder.get(), QDir::cleanPath(path), 0, &inspection.irregular);
    return inspection;
}

TreeCopyResult copyTreeWithoutLinks(const QString& from, const QString& to, LinkPolicy links)
{
    const Fd source(openFolderStrictly(from, false));
    if (!source.valid())
        return {TreeCopyFailure::SourceMissing, from};
    if (links == LinkPolicy::Refuse) {
        QString irregular;
        if (!scanFolder(source.get(), QDir::cleanPath(from), 0, &irregular))
            return {TreeCopyFailure::IrregularSource, irregular};
    }
    const Fd target(openFolderStrictly(to, true));
    if (!target.valid())
        return {TreeCopyFailure::TargetNotCreated, to};
    TreeCopier copier(links);
    copier.copyFolder(source.get(), target.get(), QDir::cleanPath(from), QDir::cleanPath(to), 0);
    return copier.result;
}

#else // Q_OS_WIN

// Windows has no descriptor-relative walk in Qt's reach: every step is looked
// at before it is used, which keeps links out of the copy but leaves a short
// window between the look and the use.

namespace {

bool isLinkLike(const QFileInfo& info)
{
    return info.isSymbolicLink() || info.isJunction() || info.isShortcut();
}

// Whether `path` is a folder that no step of the path reaches through a link.
bool isFolderWithoutLinks(const QString& path)
{
    const QString step = QDir::cleanPath(path);
    const QFileInfo last(step);
    if (!last.isAbsolute() || !last.isDir())
        return false;
    for (QFileInfo info(step); !info.isRoot() && info.path() != info.filePath(); info = QFileInfo(info.path())) {
        if (isLinkLike(info))
            return false;
    }
    return true;
}

bool scanFolder(const QString& folderPath, int depth, QString* irregular)
{
    if (depth > MaxDepth) {
        *irregular = folderPath;
        return false;
    }
    const QFileInfoList entries = QDir(folderPath).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (isLinkLike(entry) || !(entry.isDir() || entry.isFile())) {
            *irregular = entry.filePath();
            return false;
        }
        if (entry.isDir() && !scanFolder(entry.filePath(), depth + 1, irregular))
            return false;
    }
    return true;
}

class TreeCopier : public CopierState
{
public:
    explicit TreeCopier(LinkPolicy links) : CopierState(links) {}

    bool copyFolder(const QString& fromPath, const QString& toPath, int depth)
    {
        if (depth > MaxDepth)
            return fail(TreeCopyFailure::SourceMissing, fromPath);
        const QFileInfoList entries =
            QDir(fromPath).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& entry : entries) {
            const QString target = joined(toPath, entry.fileName());
            if (isLinkLike(entry)) {
                if (links == LinkPolicy::Refuse)
                    return fail(TreeCopyFailure::IrregularSource, entry.filePath());
                continue;
            }
            if (entry.isDir()) {
                if (!QDir(target).exists() && !QDir().mkdir(target))
                    return fail(TreeCopyFailure::TargetNotCreated, target);
                if (!isFolderWithoutLinks(target))
                    return fail(TreeCopyFailure::TargetNotCreated, target);
                if (!copyFolder(entry.filePath(), target, depth + 1))
                    return false;
                continue;
            }
            const QFileInfo existing(target);
            if ((existing.exists() || isLinkLike(existing)) && !QFile::remove(target))
                return fail(TreeCopyFailure::TargetNotRemoved, target);
            if (!QFile::copy(entry.filePath(), target))
                return fail(TreeCopyFailure::FileNotCopied, entry.filePath());
        }
        return true;
    }
};

} // namespace

TreeInspection inspectTree(const QString& path)
{
    TreeInspection inspection;
    if (!isFolderWithoutLinks(path))
        return inspection;
    inspection.isFolder = true;
    scanFolder(QDir::cleanPath(path), 0, &inspection.irregular);
    return inspection;
}

TreeCopyResult copyTreeWithoutLinks(const QString& from, const QString& to, LinkPolicy links)
{
    if (!isFolderWithoutLinks(from))
        return {TreeCopyFailure::SourceMissing, from};
    if (links == LinkPolicy::Refuse) {
        QString irregular;
        if (!scanFolder(QDir::cleanPath(from), 0, &irregular))
            return {TreeCopyFailure::IrregularSource, irregular};
    }
    if ((!QDir(to).exists() && !QDir().mkpath(to)) || !isFolderWithoutLinks(to))
        return {TreeCopyFailure::TargetNotCreated, to};
    TreeCopier copier(links);
    copier.copyFolder(QDir::cleanPath(from), QDir::cleanPath(to), 0);
    return copier.result;
}

#endif

} // namespace Platform
