/*
 * The HTTP side gathers each request until it is complete, records it in `seen`, looks up the
 * answer by path and closes the connection after one reply. It is driven by Qt signals, so it
 * answers only while an event loop runs in the thread that created it. The capture and box helpers
 * take effect from construction and must therefore be created before the call they observe.
 */
#pragma once

// A stand-in for the update service, served on 127.0.0.1 by the test process
// itself, plus the helpers the updater tests share: archives built with
// libzip, answering modal message boxes, and capturing the message log and
// the standard error stream.

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "dialog_answers.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

// Tests fill this by position, as in {200, body, true, false}, so a new field goes at the end or
// the existing initialisers shift.
struct FakeRoute
{
    int status = 200;
    QByteArray body;
    bool withLength = true; // without it, the end of the body is the end of the connection
    bool silent = false;    // accept the request and never answer
    QByteArray location;    // a Location header, for redirects
    bool cutShort = false;  // chunked, and the connection drops before the last chunk
};

struct SeenRequest
{
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Returns the first header of that name, whatever its case. A missing header and an empty one
    // both give an empty array.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return QByteArray();
    }
};

class FakeUpdateService : public QObject
{
public:
    FakeUpdateService()
    {
        // Port 0 lets the system pick a free port; base() reads back the one it chose.
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    // A second route for the same path replaces the first, which lets a test change the answer
    // between two requests.
    void route(const QByteArray& path, const FakeRoute& answer) { routes.insert(path, answer); }
    void clear()
    {
        routes.clear();
        seen.clear();
    }
    // Counts requests by exact path, including those answered with silence or with the default
    // 404.
    int count(const QByteArray& path) const
    {
        int n = 0;
        for (const SeenRequest& r : seen)
            n += r.path == path ? 1 : 0;
        return n;
    }

    QList<SeenRequest> seen;

private:
    // Runs on every readyRead. A request may arrive in pieces, so they collect in `pending` until
    // the blank line and the announced body length are there; until then the function returns and
    // waits for the next signal.
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = pending[socket];
        buffer += socket->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        SeenRequest request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // "POST /holvane.php HTTP/1.1" gives the method "POST" and the path "/holvane.php";
        // trimmed() drops the carriage return left by splitting at the newline.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            // Only the first colon separates name and value, so a Host value keeps its port.
            const int colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With the headers ending at 150 and a body of 60,
        // 214 bytes are needed. Without Content-Length the length is 0 and the headers alone
        // complete the request.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        // `buffer` refers into this hash entry, so the body is copied out first and `buffer` must
        // not be used from here on.
        pending.remove(socket);
        seen.append(request);
        // One request per connection: further bytes on this socket are not read.
        QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

        const FakeRoute answer = routes.value(request.path, FakeRoute {404, "not here", true, false});
        // The connection stays open without a reply, so the client has to end the wait by itself.
        if (answer.silent)
            return;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nConnection: close\r\n";
        if (!answer.location.isEmpty())
            reply += "Location: " + answer.location + "\r\n";
        // This branch comes before the length header, so `withLength` has no effect on it. Chunk
        // sizes are hexadecimal: a body of 100 bytes is announced as 64.
        if (answer.cutShort) {
            // A transfer that breaks off: no length is announced, and the
            // closing empty chunk never comes.
            reply += "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(answer.body.size(), 16) + "\r\n"
                     + answer.body + "\r\n";
            socket->write(reply);
            socket->disconnectFromHost();
            return;
        }
        if (answer.withLength)
            reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        reply += "\r\n" + answer.body;
        socket->write(reply);
        // Closes only after the queued bytes are written; without Content-Length this close is
        // what ends the body for the client.
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> pending;
    QHash<QByteArray, FakeRoute> routes;
};

// Builds a ZIP archive in memory order: files, folders, links.
class ZipBuilder
{
public:
    ZipBuilder& file(const QString& name, const QByteArray& data, quint32 mode = 0100644)
    {
        entries.append({name, data, mode, false});
        return *this;
    }
    ZipBuilder& folder(const QString& name)
    {
        entries.append({name, QByteArray(), 040755, true});
        return *this;
    }
    // A link is stored as an entry whose data is the target path and whose mode marks it as a
    // symbolic link.
    ZipBuilder& link(const QString& name, const QByteArray& target)
    {
        entries.append({name, target, 0120777, false});
        return *this;
    }

    // Adds the entries in list order and returns false if the archive cannot be opened, an entry
    // cannot be added or the final close fails. An archive already at `path` is replaced.
    bool write(const QString& path, bool store = false) const
    {
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive)
            return false;
        for (const Entry& e : entries) {
            const QByteArray name = e.name.toUtf8();
            zip_int64_t index = -1;
            if (e.folder) {
                index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
            } else {
                // The last argument 0 leaves the buffer with the caller. libzip reads it when the
                // archive is closed, so `entries` must stay unchanged until then.
                zip_source_t* source = zip_source_buffer(archive, e.data.constData(),
                                                         static_cast<zip_uint64_t>(e.data.size()), 0);
                index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
                // The archive takes over the source only when adding succeeds; after a failure it
                // still has to be freed here.
                if (index < 0)
                    zip_source_free(source);
                else if (store)
                    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
            }
            if (index < 0) {
                zip_discard(archive);
                return false;
            }
            // Unix modes sit in the upper 16 bits: 0100755 is 0x81ED and becomes 0x81ED0000. This
            // is how the executable bit reaches the archive.
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             e.mode << 16);
        }
        return zip_close(archive) == 0;
    }

    // Goes through a file at `scratchPath`, which is left there. An empty result means that
    // writing failed.
    QByteArray bytes(const QString& scratchPath, bool store = false) const
    {
        if (!write(scratchPath, store))
            return QByteArray();
        QFile f(scratchPath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    struct Entry
    {
        QString name;
        QByteArray data;
        quint32 mode;
        bool folder;
    };
    QList<Entry> entries;
};

// Answers modal message boxes as they appear, in order, and keeps what they
// showed.
struct SeenBox
{
    QString title;
    QString text;
    QString informative;
    bool staysOnTop = false;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

class BoxAnswerer
{
    // Held by shared pointer because an answerer that is still polling can outlive the BoxAnswerer
    // that armed it.
    struct State
    {
        QList<QMessageBox::StandardButton> pendingAnswers;
        QList<SeenBox> seen;
    };
    std::shared_ptr<State> state; // before `seen`, which refers into it

public:
    explicit BoxAnswerer(QList<QMessageBox::StandardButton> answers)
        : state(std::make_shared<State>()), seen(state->seen)
    {
        state->pendingAnswers = std::move(answers);
        armNext(state);
    }

    QList<SeenBox>& seen;

private:
    // One box at a time through the shared answerer; the next is armed as
    // soon as one is seen, so that boxes are answered in the order they come.
    static void armNext(const std::shared_ptr<State>& state)
    {
        // Shared by the two lambdas: the look step, which runs once before the first answer, fills
        // it in, and repeated answers to the same box reuse that choice instead of taking another
        // from the list.
        auto answer = std::make_shared<QMessageBox::StandardButton>(QMessageBox::Ok);
        DialogAnswers::answerNext<QMessageBox>(
            [answer](QMessageBox* box) {
                if (QAbstractButton* b = box->button(*answer))
                    b->click();
                else
                    box->reject();
            },
            [state, answer](QMessageBox* box) {
                SeenBox s;
                s.title = box->windowTitle();
                s.text = box->text();
                s.informative = box->informativeText();
                s.staysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                if (auto* def = box->defaultButton())
                    s.defaultButton = box->standardButton(def);
                state->seen.append(s);
                *answer = state->pendingAnswers.isEmpty() ? QMessageBox::Ok : state->pendingAnswers.takeFirst();
                // The current box is already marked as taken at this point, so the new answerer
                // waits for the next one.
                armNext(state);
            });
    }
};

// Every line of the message log since construction.
class LogCapture
{
public:
    // The lines are shared by all instances, so captures should not overlap. Messages are
    // collected and not passed on to the previous handler.
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }

    // Static because a Qt message handler is a plain function without an object to store into.
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    // Copies under the lock, since messages may arrive from a worker thread while a test is
    // looking.
    QStringList snapshot() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    bool has(const QString& line) const { return snapshot().contains(line); }
    bool hasPrefix(const QString& prefix) const
    {
        for (const QString& l : snapshot()) {
            if (l.startsWith(prefix))
                return true;
        }
        return false;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker lock(&mutex());
        lines().append(text);
    }
    QtMessageHandler previous = nullptr;
};

// The standard error stream redirected into a file for a while.
class StderrCapture
{
public:
    // Redirects descriptor 2 itself, so output is caught whether or not it goes through the C
    // stream. The flush sends earlier text to the old target, and the duplicate in `saved` keeps
    // that target open.
    explicit StderrCapture(const QString& file) : path(file)
    {
        std::fflush(stderr);
        saved = dup(2);
        FILE* f = std::fopen(QFile::encodeName(path).constData(), "w");
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    ~StderrCapture() { stop(); }

    // Can be called twice: the first call flushes into the file and restores the stream, a later
    // one only reads the file again. The destructor relies on this, and restores the stream when a
    // failed check leaves a test early.
    QString stop()
    {
        if (saved >= 0) {
            std::fflush(stderr);
            dup2(saved, 2);
            close(saved);
            saved = -1;
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    QString path;
    int saved = -1;
};
