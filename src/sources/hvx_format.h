#pragma once

// Bytes of a recording (.hvx) on disk: an optional 143-byte GPS-Sync block at
// offset 0, then records back to back with no file header, count or end
// marker. Every multi-byte number is little-endian except a record's Length,
// which is big-endian as in an ArtDmx packet. The same header layouts are the
// DMX packets the Art-Net node receives, so the node parses with these too.

#include <QtGlobal>

#include <cstring>

// Kind of every record of one file (and of a received DMX packet).
enum class RecordKind : quint8
{
    ArtDmx = 0,
    Kyt = 1,
};

// The optional block QOR writes at the start of each group file of a
// GPS-Sync recording. It has no magic number: a file has it exactly when its
// first record is found at offset 143 rather than 0.
#pragma pack(push, 1)
struct GpsMetadataBlock
{
    quint64 frameByteSize = 0;        // bytes one frame takes on disk
    quint32 frameCount = 0;           // frames as stored when recording stopped
    quint8 universeCount = 0;         // records per frame, meaningful 1..64
    quint16 universeByteLength[64] {}; // on-disk size of record k of a frame
    quint8 reserved[2] {};            // not interpreted
};
#pragma pack(pop)
static_assert(sizeof(GpsMetadataBlock) == 143, "GPS-Sync block is 143 bytes on disk");

namespace Hvx {

constexpr int kGpsBlockSize = 143;
constexpr int kArtDmxHeaderSize = 18;
constexpr int kKytHeaderSize = 30;
constexpr int kKytPrefixSize = 12;      // two marker bytes and the device name
constexpr int kKytNameOffset = 2;
constexpr int kKytNameSize = 10;
constexpr int kTrailerSize = 2;
constexpr int kMaxRecordData = 512;     // the writer never writes more
constexpr int kMinRecordSize = kArtDmxHeaderSize + kTrailerSize; // a 0-length ArtDmx record

constexpr quint16 kOpArtDmx = 0x5000;
constexpr quint16 kOpKytDmx = 0x5300;
constexpr quint8 kProtVerHi = 0;
constexpr quint8 kProtVerLo = 14;

// Offsets inside an ArtDmx-shaped header (add kKytPrefixSize for KYT).
constexpr int kIdOffset = 0;
constexpr int kOpCodeOffset = 8;
constexpr int kProtVerHiOffset = 10;
constexpr int kProtVerLoOffset = 11;
constexpr int kSequenceOffset = 12;
constexpr int kPhysicalOffset = 13;
constexpr int kPortAddressOffset = 14;
constexpr int kLengthOffset = 16;

// "Art-Net" and one zero byte.
inline constexpr char kArtNetId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};

inline quint16 readLe16(const uchar* p) { return quint16(p[0] | (quint16(p[1]) << 8)); }
inline quint16 readBe16(const uchar* p) { return quint16((quint16(p[0]) << 8) | p[1]); }
inline void writeLe16(uchar* p, quint16 v) { p[0] = uchar(v & 0xFF); p[1] = uchar(v >> 8); }
inline void writeBe16(uchar* p, quint16 v) { p[0] = uchar(v >> 8); p[1] = uchar(v & 0xFF); }

inline bool hasArtNetId(const uchar* p) { return std::memcmp(p, kArtNetId, sizeof kArtNetId) == 0; }

// Record header size for a kind: 18 for ArtDmx, 30 for KYT.
inline int headerSize(RecordKind kind) { return kind == RecordKind::Kyt ? kKytHeaderSize : kArtDmxHeaderSize; }

// An ArtDmx header starts at p: the ID and OpCode 0x5000. `avail` bytes are readable.
inline bool isArtDmxHeader(const uchar* p, qint64 avail)
{
    return avail >= kArtDmxHeaderSize && hasArtNetId(p) && readLe16(p + kOpCodeOffset) == kOpArtDmx;
}

// A KYT header starts at p: the ID at 12 and OpCode 0x5300 at 20. The two
// marker bytes and the name are not checked.
inline bool isKytHeader(const uchar* p, qint64 avail)
{
    return avail >= kKytHeaderSize && hasArtNetId(p + kKytPrefixSize)
        && readLe16(p + kKytPrefixSize + kOpCodeOffset) == kOpKytDmx;
}

// One parsed header (no data or trailer checked).
struct HeaderInfo
{
    RecordKind kind = RecordKind::ArtDmx;
    int headerSize = 0;      // 0: not a DMX header
    quint16 portAddress = 0; // all 16 bits, never masked
    quint16 length = 0;      // DMX bytes that follow
};

// Parses the header at p, ArtDmx first, then KYT. headerSize 0 when neither fits.
inline HeaderInfo parseHeader(const uchar* p, qint64 avail)
{
    HeaderInfo h;
    if (isArtDmxHeader(p, avail)) {
        h.kind = RecordKind::ArtDmx;
        h.headerSize = kArtDmxHeaderSize;
        h.portAddress = readLe16(p + kPortAddressOffset);
        h.length = readBe16(p + kLengthOffset);
    } else if (isKytHeader(p, avail)) {
        h.kind = RecordKind::Kyt;
        h.headerSize = kKytHeaderSize;
        h.portAddress = readLe16(p + kKytPrefixSize + kPortAddressOffset);
        h.length = readBe16(p + kKytPrefixSize + kLengthOffset);
    }
    return h;
}

// The 10-byte name field: Latin-1 up to the first zero byte, or all 10 bytes.
inline int kytNameLength(const uchar* p)
{
    const uchar* name = p + kKytNameOffset;
    int n = 0;
    while (n < kKytNameSize && name[n] != 0)
        ++n;
    return n;
}

// Writes the 18-byte ArtDmx header at out (ProtVer 0/14, Sequence 0, Physical 0).
inline void writeArtDmxHeader(uchar* out, quint16 portAddress, quint16 length)
{
    std::memcpy(out + kIdOffset, kArtNetId, sizeof kArtNetId);
    writeLe16(out + kOpCodeOffset, kOpArtDmx);
    out[kProtVerHiOffset] = kProtVerHi;
    out[kProtVerLoOffset] = kProtVerLo;
    out[kSequenceOffset] = 0;
    out[kPhysicalOffset] = 0;
    writeLe16(out + kPortAddressOffset, portAddress);
    writeBe16(out + kLengthOffset, length);
}

// Writes the 30-byte KYT header at out. `name` holds the Latin-1 device name;
// it is cut to 10 bytes and zero-padded (a 10-byte name has no terminator).
inline void writeKytHeader(uchar* out, const char* name, int nameLength, quint16 portAddress, quint16 length)
{
    out[0] = 0x01;
    out[1] = 0x00;
    std::memset(out + kKytNameOffset, 0, kKytNameSize);
    if (name && nameLength > 0)
        std::memcpy(out + kKytNameOffset, name, size_t(qMin(nameLength, kKytNameSize)));
    uchar* h = out + kKytPrefixSize;
    std::memcpy(h + kIdOffset, kArtNetId, sizeof kArtNetId);
    writeLe16(h + kOpCodeOffset, kOpKytDmx);
    h[kProtVerHiOffset] = kProtVerHi;
    h[kProtVerLoOffset] = kProtVerLo;
    h[kSequenceOffset] = 0;
    h[kPhysicalOffset] = 0;
    writeLe16(h + kPortAddressOffset, portAddress);
    writeBe16(h + kLengthOffset, length);
}

// Decodes a GPS-Sync block field by field, so that the little-endian layout
// holds whatever the host's byte order. `p` points at 143 readable bytes.
inline GpsMetadataBlock readGpsBlock(const uchar* p)
{
    GpsMetadataBlock b;
    quint64 frameBytes = 0;
    for (int i = 7; i >= 0; --i)
        frameBytes = (frameBytes << 8) | p[i];
    b.frameByteSize = frameBytes;
    b.frameCount = quint32(p[8]) | (quint32(p[9]) << 8) | (quint32(p[10]) << 16) | (quint32(p[11]) << 24);
    b.universeCount = p[12];
    for (int k = 0; k < 64; ++k)
        b.universeByteLength[k] = readLe16(p + 13 + 2 * k);
    b.reserved[0] = p[141];
    b.reserved[1] = p[142];
    return b;
}

// Trailer the writer stores for a frame counter value: floor(counter / 1000) mod 65536.
inline quint16 trailerForClock(qint64 clock) { return quint16(quint64(clock / 1000) & 0xFFFF); }

} // namespace Hvx
