#pragma once

#include "patch/patch_model.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

namespace HPatch {

// The one MADRIX file version read without a warning.
inline const QString madrixCheckedVersion = QStringLiteral("0x05000000");

// The unpacked document never grows past this; a larger one is refused.
constexpr qint64 MadrixInflateCeiling = 0x20000000;

// Named .mpz (any case), or its first 512 bytes are a gzip stream or hold
// "<madrix_patch".
bool isMadrixPatch(const QString& path);

// Reads a MADRIX 5 patch, plain or gzip-packed. Fails only when the file or
// its frame cannot be read or no fixture can be shown; every skipped or
// doubtful thing becomes one warning per kind.
ImportResult importMadrix(const QString& path);

// First size of the inflate buffer for a packed file of packedSize bytes:
// eight times the packed size, at least 64 KiB, at most the ceiling.
qint64 madrixInflateStartSize(qint64 packedSize);

// Unpacks the first gzip member read from in. False with an English reason
// ("the file is truncated", "the unpacked data is too large", ...).
bool inflateGzip(QIODevice* in, qint64 packedSize, QByteArray* out, QString* reason);

inline void appendWarning(QList<Message>* warnings, const Message& message) { warnings->append(message); }

} // namespace HPatch
