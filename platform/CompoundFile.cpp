/*
 * Turns compound-file bytes into an in-memory tree of TNode and back, and serves storage and
 * stream handles over that tree for files on disk. TReader checks the header, gathers the FAT from
 * the header and any DIFAT sectors, and follows every chain with a per-sector "claimed" flag, so
 * that loops and cross-links fail instead of running on. It then walks each storage's sibling tree
 * into a child list sorted by CompareNames, and Find, Insert and the writer all depend on that
 * order. WriteCompoundFile lays out a fresh version 3 file from the tree, sizing the FAT by
 * iterating to a fixed point. A TDocument is shared by every handle of one open file; it holds the
 * locked file, the tree and a Dirty flag, and each save rewrites the whole file. Handles count
 * themselves in a node's OpenCount and fail once MarkRemoved has flagged their node, while
 * transacted storages keep a cloned snapshot to revert to.
 */
#include "CompoundFile.h"

#include "Stream.h"

#include <QChar>
#include <QDir>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfb {

namespace {

// Special FAT values for a free sector, the end of a chain, and sectors that hold the FAT or the
// DIFAT itself. Any value above kMaxRegSect is not a sector number, which MarkUsed and FollowChain
// both reject.
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
// Marks an absent left, right or child link in a directory entry. It has the same value as
// kFreeSect.
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The header holds up to 109 FAT sector numbers from offset 76: 76 + 109 × 4 = 512, the end of the
// header. Any further numbers go to DIFAT sectors.
constexpr uint32_t kHeaderDifat = 109;
// A 512-byte sector holds 4 entries of this size, which is why the writer fills dirSectors * 4
// slots.
constexpr uint32_t kDirEntrySize = 128;
// ReadHeader requires a mini sector shift of 6, and 2^6 = 64.
constexpr uint32_t kMiniSectorSize = 64;
// A stream's size is kept in 32 bits in version 3 files; stay clear of the sign bit.
constexpr uint64_t kMaxStreamSize = 0x7FFFFFFF;

// These read little-endian values byte by byte, so neither the host byte order nor the alignment
// of p matters.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }
// Each writer mirrors its reader above: the lowest byte goes first.
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void Put64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Corrupt reports damaged structure and BadHeader reports header fields that are rejected. Both
// always throw ECompoundFile.
[[noreturn]] void Corrupt(const std::string& Detail) { throw ECompoundFile(STG_E_DOCFILECORRUPT, Detail); }
[[noreturn]] void BadHeader(const std::string& Detail) { throw ECompoundFile(STG_E_INVALIDHEADER, Detail); }

std::string Num(uint64_t v) { return std::to_string(v); }

// Count of Unit-sized pieces that hold Size bytes, without overflow.
uint64_t Pieces(uint64_t Size, uint64_t Unit) { return Size / Unit + (Size % Unit != 0); }

// Used only to put element names into error text. Qt's toStdString gives UTF-8.
std::string NameText(std::u16string_view Name)
{
    return QString::fromUtf16(Name.data(), qsizetype(Name.size())).toStdString();
}

// ASCII letters are folded directly, so u'a' (0x61) becomes 0x41. Any other character goes through
// QChar::toUpper. CompareNames relies on this for its case-insensitive order.
char16_t Upper(char16_t c)
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    return QChar(c).toUpper().unicode();
}

// The low two bits of a mode carry its access. Writable holds for write-only and read-write, and
// Readable for read-only and read-write.
bool Writable(uint32_t Mode) { return (Mode & 3) == STGM_WRITE || (Mode & 3) == STGM_READWRITE; }
bool Readable(uint32_t Mode) { return (Mode & 3) == STGM_READ || (Mode & 3) == STGM_READWRITE; }

// --- reading --------------------------------------------------------------------------

class TReader {
public:
    // Only a view is kept, so Bytes must stay alive until Parse returns; ParseCompoundFile passes
    // the caller's buffer straight through.
    explicit TReader(std::string_view Bytes) : FBytes(Bytes) {}
    // Runs ReadHeader, ReadFat, the directory, the mini FAT, the root and mini stream, and then
    // every entry. Later steps need the tables that earlier steps fill.
    TNodePtr Parse();

private:
    void ReadHeader();
    void ReadFat();
    std::vector<uint32_t> Chain(uint32_t Start, const std::string& What);
    std::vector<uint32_t> MiniChain(uint32_t Start, const std::string& What);
    std::string ReadSectors(const std::vector<uint32_t>& Sectors, uint64_t Size);
    std::string ReadMini(const std::vector<uint32_t>& Sectors, uint64_t Size);
    // Returns a pointer into FBytes for a sector whose number has been checked against
    // FSectorCount.
    const uint8_t* Sector(uint32_t Index);
    void MarkUsed(uint32_t Sector, const std::string& What);
    // Builds one node from directory slot Id. For a stream this includes its data, so FMiniStream
    // and FMiniUsed must already be set up.
    TNodePtr ReadEntry(uint32_t Id, bool IsRoot);

    std::string_view FBytes;
    uint32_t FSectorSize = 512;
    uint32_t FMajor = 3;
    uint64_t FSectorCount = 0; // sectors present in the file (the last may be short)
    // Every FAT entry, indexed by sector number. The FAT sectors are appended in the order the
    // header and DIFAT list them.
    std::vector<uint32_t> FFat;
    std::vector<uint32_t> FMiniFat;
    std::vector<uint8_t> FUsed;     // regular sectors already claimed by a chain
    std::vector<uint8_t> FMiniUsed; // mini sectors already claimed
    // Whole directory sectors. Entry Id starts at byte Id * 128.
    std::string FDir;
    // The mini stream's bytes, cut to FMiniStreamSize. Mini sector s starts at byte s * 64.
    std::string FMiniStream;
    // Taken from the root entry. Its count of 64-byte pieces is the bound that MiniChain enforces.
    uint64_t FMiniStreamSize = 0;
    // Header counts and starting sectors, filled in by ReadHeader.
    uint32_t FNumFat = 0, FFirstDir = 0, FFirstMiniFat = 0, FNumMiniFat = 0, FFirstDifat = 0, FNumDifat = 0;
};

// Sector N starts at (N + 1) * FSectorSize because the header fills the first slot. In a version 3
// file sector 0 is at byte 512; in version 4 it is at 4096, past the 4096-byte header sector.
const uint8_t* TReader::Sector(uint32_t Index)
{
    if (Index >= FSectorCount)
        Corrupt("sector " + Num(Index) + " lies beyond the end of the file");
    return reinterpret_cast<const uint8_t*>(FBytes.data()) + (uint64_t(Index) + 1) * FSectorSize;
}

// Claims FAT and DIFAT sectors, which are never reached through a FAT chain. A later chain that
// runs into one of them then fails as a cross-link.
void TReader::MarkUsed(uint32_t Index, const std::string& What)
{
    if (Index > kMaxRegSect || Index >= FSectorCount)
        Corrupt(What + " names sector " + Num(Index) + ", beyond the end of the file");
    if (FUsed[Index])
        Corrupt(What + " reaches sector " + Num(Index) + " a second time (a loop or a cross-link)");
    FUsed[Index] = 1;
}

void TReader::ReadHeader()
{
    // 512 bytes is the smallest possible header. The check also guards every fixed offset read
    // below.
    if (FBytes.size() < 512)
        BadHeader("the file is shorter than a compound file header");
    const auto* h = reinterpret_cast<const uint8_t*>(FBytes.data());
    if (std::memcmp(h, kSignature, 8) != 0)
        BadHeader("the compound file signature is missing");
    // The field at offset 28 must match the byte order mark that the writer stores.
    if (Get16(h + 28) != 0xFFFE)
        BadHeader("unknown byte order mark");
    FMajor = Get16(h + 26);
    const uint16_t shift = Get16(h + 30);
    // Only two pairs are accepted: version 3 with shift 9 (2^9 = 512-byte sectors) and version 4
    // with shift 12 (2^12 = 4096).
    if (FMajor == 3 && shift == 9)
        FSectorSize = 512;
    else if (FMajor == 4 && shift == 12)
        FSectorSize = 4096;
    else
        BadHeader("unsupported version " + Num(FMajor) + " with sector shift " + Num(shift));
    if (Get16(h + 32) != 6)
        BadHeader("mini sector shift is not 6");
    if (Get32(h + 56) != MiniStreamCutoff)
        BadHeader("mini stream cut-off is not 4096");
    // A version 4 header fills a whole 4096-byte sector, so a file of 512 to 4095 bytes passes the
    // first size check but fails here.
    if (FBytes.size() < FSectorSize)
        BadHeader("the file is shorter than its header sector");
    // Bytes after the last whole sector are ignored: a sector cut short holds no data we trust.
    FSectorCount = (FBytes.size() - FSectorSize) / FSectorSize;
    FNumFat = Get32(h + 44);
    FFirstDir = Get32(h + 48);
    FFirstMiniFat = Get32(h + 60);
    FNumMiniFat = Get32(h + 64);
    FFirstDifat = Get32(h + 68);
    FNumDifat = Get32(h + 72);
    // Example: a version 3 file of 5096 bytes gives (5096 − 512) / 512 = 8 whole sectors. Bounding
    // every count by the sector count keeps the reserve calls and loops below tied to the real
    // file size.
    if (FNumFat == 0 || FNumFat > FSectorCount)
        Corrupt("the header counts " + Num(FNumFat) + " FAT sectors in a file of " + Num(FSectorCount) + " sectors");
    if (FNumDifat > FSectorCount || FNumMiniFat > FSectorCount)
        Corrupt("the header's DIFAT or mini FAT count exceeds the file");
    // FUsed gets one flag per whole sector and is shared by every regular chain in the file.
    FUsed.assign(FSectorCount, 0);
}

void TReader::ReadFat()
{
    const auto* h = reinterpret_cast<const uint8_t*>(FBytes.data());
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(FNumFat);
    // The header supplies the first FAT sector numbers. The loop stops early when FNumFat is
    // smaller than 109.
    for (uint32_t i = 0; i < kHeaderDifat && fatSectors.size() < FNumFat; ++i)
        fatSectors.push_back(Get32(h + 76 + 4 * i));
    // Each DIFAT sector holds FSectorSize/4 − 1 numbers, which is 127 for 512-byte sectors. Its
    // last 4 bytes name the next DIFAT sector.
    const uint32_t perDifat = FSectorSize / 4 - 1;
    uint32_t difat = FFirstDifat;
    uint32_t difatSeen = 0;
    while (fatSectors.size() < FNumFat) {
        if (difat == kEndOfChain || difat == kFreeSect)
            Corrupt("the DIFAT ends after " + Num(fatSectors.size()) + " of " + Num(FNumFat) + " FAT sectors");
        // The DIFAT walk is bounded twice: by the header's count and by MarkUsed, which refuses to
        // visit any sector a second time.
        if (++difatSeen > FNumDifat)
            Corrupt("the DIFAT chain is longer than the header's count of " + Num(FNumDifat));
        MarkUsed(difat, "the DIFAT chain");
        const uint8_t* s = Sector(difat);
        for (uint32_t i = 0; i < perDifat && fatSectors.size() < FNumFat; ++i)
            fatSectors.push_back(Get32(s + 4 * i));
        difat = Get32(s + 4 * perDifat);
    }
    // A FAT sector holds FSectorSize/4 entries, which is 128 for version 3. FFat therefore covers
    // FNumFat × 128 sector numbers.
    const uint32_t perFat = FSectorSize / 4;
    FFat.reserve(size_t(FNumFat) * perFat);
    for (uint32_t f : fatSectors) {
        // Each FAT sector is claimed. A FAT sector that is listed twice, or that is also a DIFAT
        // sector, fails here.
        MarkUsed(f, "the FAT sector list");
        const uint8_t* s = Sector(f);
        for (uint32_t i = 0; i < perFat; ++i)
            FFat.push_back(Get32(s + 4 * i));
    }
}

// Follows a chain through Table from Start. Every link is checked against Count (the
// units that exist) and against Used (each unit belongs to one chain once) before use,
// which also bounds the walk.
std::vector<uint32_t> FollowChain(uint32_t Start, const std::vector<uint32_t>& Table, uint64_t Count, std::vector<uint8_t>& Used,
                                  const std::string& Chain, const char* Unit, const char* Outside)
{
    // The links are collected in chain order. An empty result means Start was kEndOfChain.
    std::vector<uint32_t> out;
    // Only kEndOfChain ends the walk. A free or any other special value fails the first check, and
    // every check runs before Table[s] is read for the next step. Example: the chain 3 → 5 → 3
    // claims 3 and 5, then stops on the second visit to 3.
    for (uint32_t s = Start; s != kEndOfChain; s = Table[s]) {
        if (s > kMaxRegSect || s >= Table.size() || s >= Count || s >= Used.size())
            Corrupt(Chain + " names " + Unit + " " + Num(s) + ", " + Outside);
        if (Used[s])
            Corrupt(Chain + " reaches " + Unit + " " + Num(s) + " a second time (a loop or a cross-link)");
        Used[s] = 1;
        out.push_back(s);
    }
    return out;
}

std::vector<uint32_t> TReader::Chain(uint32_t Start, const std::string& What)
{
    // Regular chains are bounded by the whole sectors in the file and share the FUsed flags with
    // the FAT and DIFAT sectors.
    return FollowChain(Start, FFat, FSectorCount, FUsed, "the chain of " + What, "sector", "which is not a sector of the file");
}

std::vector<uint32_t> TReader::MiniChain(uint32_t Start, const std::string& What)
{
    // Mini chains are bounded by the mini stream's size in 64-byte pieces. Until Parse sizes
    // FMiniUsed, its size is zero, so any mini chain fails.
    return FollowChain(Start, FMiniFat, Pieces(FMiniStreamSize, kMiniSectorSize), FMiniUsed, "the mini chain of " + What,
                       "mini sector", "outside the mini stream");
}

// Copies the chain's sectors in order and stops once Size bytes are gathered, so only the last
// sector may be partly used. Example: 5000 bytes in 10 sectors of 512 takes 392 bytes from the
// tenth. When Size is 0 the first pass appends nothing and ends.
std::string TReader::ReadSectors(const std::vector<uint32_t>& Sectors, uint64_t Size)
{
    std::string out;
    // The reservation is capped at what the chain can supply, so a large Size alone does not cause
    // a large allocation.
    out.reserve(size_t(std::min<uint64_t>(Size, uint64_t(Sectors.size()) * FSectorSize)));
    for (uint32_t s : Sectors) {
        const uint64_t n = std::min<uint64_t>(FSectorSize, Size - out.size());
        out.append(reinterpret_cast<const char*>(Sector(s)), size_t(n));
        if (out.size() == Size)
            break;
    }
    return out;
}

// Mini sector s is read from byte s * 64 of FMiniStream. Example: 100 bytes over two mini sectors
// takes 64 bytes and then 36.
std::string TReader::ReadMini(const std::vector<uint32_t>& Sectors, uint64_t Size)
{
    std::string out;
    out.reserve(size_t(Size));
    for (uint32_t s : Sectors) {
        const uint64_t offset = uint64_t(s) * kMiniSectorSize;
        const uint64_t n = std::min<uint64_t>(kMiniSectorSize, Size - out.size());
        // The mini stream itself may end inside its last mini sector: zero-fill the rest.
        const uint64_t have = offset < FMiniStream.size() ? std::min<uint64_t>(n, FMiniStream.size() - offset) : 0;
        out.append(FMiniStream, size_t(offset), size_t(have));
        out.append(size_t(n - have), '\0');
        if (out.size() == Size)
            break;
    }
    return out;
}

TNodePtr TReader::ReadEntry(uint32_t Id, bool IsRoot)
{
    // Parse only passes ids below entryCount, so the 128-byte slot lies inside FDir.
    const auto* e = reinterpret_cast<const uint8_t*>(FDir.data()) + uint64_t(Id) * kDirEntrySize;
    auto node = std::make_shared<TNode>();
    // Byte 66 holds the entry type. Entry 0 must be the root, and every other entry must be a
    // storage or a stream.
    const uint8_t type = e[66];
    const auto what = [Id] { return "directory entry " + Num(Id); }; // built only for an error
    if (IsRoot ? type != etRoot : (type != etStorage && type != etStream))
        Corrupt(what() + " has element type " + Num(type));
    node->Type = TElementType(type);
    const uint16_t nameBytes = Get16(e + 64);
    // The length at offset 64 is in bytes and counts the terminator. It must be even and between 2
    // and 64, so at most 31 characters are read; for example, 10 bytes give 4 characters.
    if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0)
        Corrupt(what() + " has a name length of " + Num(nameBytes) + " bytes");
    const size_t len = nameBytes / 2 - 1;
    node->Name.reserve(len);
    for (size_t i = 0; i < len; ++i)
        node->Name.push_back(char16_t(Get16(e + 2 * i)));
    // Only the root may have an empty name. A NUL inside a name is rejected.
    if (!IsRoot && (node->Name.empty() || node->Name.find(u'\0') != std::u16string::npos))
        Corrupt(what() + " has an empty or broken name");
    std::memcpy(node->Clsid.data(), e + 80, 16);
    node->StateBits = Get32(e + 96);
    node->Created = Get64(e + 100);
    node->Modified = Get64(e + 108);
    // Only streams carry data. A storage's start and size fields are ignored here.
    if (type == etStream) {
        // Version 3 keeps only the low 32 bits; some writers leave junk in the high ones.
        const uint64_t size = FMajor == 3 ? Get32(e + 120) : Get64(e + 120);
        const uint32_t start = Get32(e + 116);
        // This check comes before any chain is followed, so a huge claimed size never drives a
        // read.
        if (size > kMaxStreamSize)
            Corrupt(what() + " claims " + Num(size) + " bytes");
        // An empty stream has no chain, so its start field is never looked at.
        if (size == 0)
            return node;
        const std::string streamWhat = "stream \"" + NameText(node->Name) + "\"";
        // Below the cut-off the data lives in the mini stream; otherwise it has sectors of its
        // own. The chain must have exactly the needed length, for example 2 mini sectors for 100
        // bytes or 10 sectors for 5000 bytes.
        if (size < MiniStreamCutoff) {
            const auto chain = MiniChain(start, streamWhat);
            if (chain.size() != Pieces(size, kMiniSectorSize))
                Corrupt("the mini chain of " + streamWhat + " holds " + Num(chain.size()) + " mini sectors for " + Num(size) + " bytes");
            node->Data = ReadMini(chain, size);
        } else {
            const auto chain = Chain(start, streamWhat);
            if (chain.size() != Pieces(size, FSectorSize))
                Corrupt("the chain of " + streamWhat + " holds " + Num(chain.size()) + " sectors for " + Num(size) + " bytes");
            node->Data = ReadSectors(chain, size);
        }
    }
    return node;
}

TNodePtr TReader::Parse()
{
    ReadHeader();
    ReadFat();

    // The directory's chain is claimed first, so any stream chain that touches it later fails as a
    // cross-link.
    const auto dirChain = Chain(FFirstDir, "the directory");
    if (dirChain.empty())
        Corrupt("the directory is empty");
    // The whole directory chain is read. Entries that no link reaches are simply never visited.
    FDir = ReadSectors(dirChain, uint64_t(dirChain.size()) * FSectorSize);
    const uint64_t entryCount = FDir.size() / kDirEntrySize;

    // The mini FAT is optional. Both sentinel values mean "none", but a nonzero count with no
    // start is corrupt.
    if (FFirstMiniFat != kEndOfChain && FFirstMiniFat != kFreeSect) {
        const auto miniFatChain = Chain(FFirstMiniFat, "the mini FAT");
        if (miniFatChain.size() != FNumMiniFat)
            Corrupt("the mini FAT chain holds " + Num(miniFatChain.size()) + " sectors, the header counts " + Num(FNumMiniFat));
        const std::string bytes = ReadSectors(miniFatChain, uint64_t(miniFatChain.size()) * FSectorSize);
        // Each 4-byte value in the mini FAT sectors becomes one mini FAT entry.
        FMiniFat.resize(bytes.size() / 4);
        for (size_t i = 0; i < FMiniFat.size(); ++i)
            FMiniFat[i] = Get32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i);
    } else if (FNumMiniFat != 0) {
        Corrupt("the header counts mini FAT sectors but names none");
    }

    // The root is read first. It is etRoot, so ReadEntry does not touch its start and size; those
    // describe the mini stream and are read next.
    TNodePtr root = ReadEntry(0, true);
    {
        const auto* e = reinterpret_cast<const uint8_t*>(FDir.data());
        // Offset 120 holds the size, with the same 32-bit rule for version 3 as for streams.
        FMiniStreamSize = FMajor == 3 ? Get32(e + 120) : Get64(e + 120);
        if (FMiniStreamSize > 0) {
            const auto chain = Chain(Get32(e + 116), "the mini stream");
            if (chain.size() != Pieces(FMiniStreamSize, FSectorSize))
                Corrupt("the mini stream's chain holds " + Num(chain.size()) + " sectors for " + Num(FMiniStreamSize) + " bytes");
            FMiniStream = ReadSectors(chain, FMiniStreamSize);
        }
        // FMiniUsed is sized only now, once the mini stream's size is known, so that the ReadEntry
        // calls below can claim mini sectors.
        FMiniUsed.assign(size_t(Pieces(FMiniStreamSize, kMiniSectorSize)), 0);
    }

    // Walk each storage's sibling tree with explicit stacks: depth comes from the file.
    std::vector<uint8_t> seen(size_t(entryCount), 0);
    // The root is marked seen, so any link that leads back to entry 0 fails.
    seen[0] = 1;
    // A stack of (entry id, node) pairs for storages whose children are still to be read. The
    // nodes are owned by the tree under root, so the raw pointers stay valid.
    std::vector<std::pair<uint32_t, TNode*>> storages{{0u, root.get()}};
    while (!storages.empty()) {
        const auto [storageId, storage] = storages.back();
        storages.pop_back();
        const auto* se = reinterpret_cast<const uint8_t*>(FDir.data()) + uint64_t(storageId) * kDirEntrySize;
        // In-order walk of the sibling tree: a well-formed file yields its names sorted.
        std::vector<uint32_t> path;
        // The child link at offset 76 names the top of this storage's sibling tree.
        uint32_t cur = Get32(se + 76);
        auto entry = [&](uint32_t id) { return reinterpret_cast<const uint8_t*>(FDir.data()) + uint64_t(id) * kDirEntrySize; };
        // An iterative in-order walk: follow the left links at offset 68 while pushing onto path,
        // pop one entry and emit it, then go right through offset 72.
        while (cur != kNoStream || !path.empty()) {
            while (cur != kNoStream) {
                if (cur >= entryCount)
                    Corrupt("directory index " + Num(cur) + " is beyond the " + Num(entryCount) + " entries");
                // seen is shared by every storage, so an entry reachable from two places fails.
                // This also limits the whole walk to entryCount visits.
                if (seen[cur])
                    Corrupt("directory entry " + Num(cur) + " is reached twice");
                seen[cur] = 1;
                path.push_back(cur);
                cur = Get32(entry(cur) + 68);
            }
            const uint32_t id = path.back();
            path.pop_back();
            const uint8_t* e = entry(id);
            TNodePtr node = ReadEntry(id, false);
            // Only storages with a child link are queued; a storage without one simply keeps an
            // empty Children.
            if (node->Type == etStorage && Get32(e + 76) != kNoStream)
                storages.push_back({id, node.get()});
            storage->Children.push_back(std::move(node));
            cur = Get32(e + 72);
        }
        // Kept in name order whatever order the file's tree had.
        auto& kids = storage->Children;
        const auto byName = [](const TNodePtr& a, const TNodePtr& b) { return CompareNames(a->Name, b->Name) < 0; };
        // Sorting happens only when the file's tree was out of order. Names that differ only in
        // letter case then sit next to each other and are rejected as duplicates.
        if (!std::is_sorted(kids.begin(), kids.end(), byName))
            std::sort(kids.begin(), kids.end(), byName);
        for (size_t i = 1; i < kids.size(); ++i)
            if (CompareNames(kids[i - 1]->Name, kids[i]->Name) == 0)
                Corrupt("two elements of one storage are named \"" + NameText(kids[i]->Name) + "\"");
    }
    return root;
}

// --- writing --------------------------------------------------------------------------

struct TOutEntry {
    // One directory slot of the file being written. Node points into the tree given to
    // WriteCompoundFile and is not owned.
    const TNode* Node;
    // Left, Right and Child hold directory ids and are written at offsets 68, 72 and 76.
    uint32_t Left = kNoStream, Right = kNoStream, Child = kNoStream;
    uint8_t Color = 1; // black
    // Start and Size go to offsets 116 and 120. For the root they describe the mini stream.
    uint32_t Start = kEndOfChain;
    uint64_t Size = 0;
};

// Balanced tree over ids [Lo, Hi) of one storage's children (already in name order).
// Nodes on the last, partly filled level are red, all others black: every path from the
// top to a leaf then passes the same number of black nodes.
uint32_t BuildSiblingTree(std::vector<TOutEntry>& Entries, uint32_t Lo, uint32_t Hi, int Depth, int BlackDepth)
{
    // An empty range gives no subtree.
    if (Lo >= Hi)
        return kNoStream;
    // Picks the lower middle of the range. Example with five children at ids [1,6) and BlackDepth
    // 2: 3 at depth 0, then 1 and 4 at depth 1 (black), then 2 and 5 at depth 2 (red). Every path
    // passes two black nodes.
    const uint32_t mid = Lo + (Hi - Lo - 1) / 2;
    // 0 is red and 1 is black, matching the Color default. The first BlackDepth levels are
    // completely full and stay black.
    Entries[mid].Color = Depth >= BlackDepth ? 0 : 1;
    Entries[mid].Left = BuildSiblingTree(Entries, Lo, mid, Depth + 1, BlackDepth);
    Entries[mid].Right = BuildSiblingTree(Entries, mid + 1, Hi, Depth + 1, BlackDepth);
    return mid;
}

// Returns the index of the highest set bit, or −1 for 0. For example, 6 gives 2.
int FloorLog2(uint64_t v)
{
    int r = -1;
    while (v) {
        v >>= 1;
        ++r;
    }
    return r;
}

// Links Count consecutive entries into one chain. For example, First 4 and Count 3 give 4→5, 5→6
// and 6→end. A Count of 0 writes nothing.
void PutChain(std::vector<uint32_t>& Fat, uint32_t First, uint64_t Count)
{
    for (uint64_t i = 0; i < Count; ++i)
        Fat[size_t(First + i)] = i + 1 < Count ? uint32_t(First + i + 1) : kEndOfChain;
}

} // namespace

// --- names, errors ----------------------------------------------------------------------

int CompareNames(std::u16string_view A, std::u16string_view B)
{
    // Length decides first, so "B" sorts before "AA". Only names of equal length are compared
    // character by character after Upper. Children lists, Find and Insert all use this order.
    if (A.size() != B.size())
        return A.size() < B.size() ? -1 : 1;
    for (size_t i = 0; i < A.size(); ++i) {
        const char16_t a = Upper(A[i]), b = Upper(B[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

// Used only when creating or renaming to a name. Opening a name needs only the length check in
// CheckedName.
bool IsValidName(std::u16string_view Name)
{
    if (Name.empty() || Name.size() > MaxNameLength)
        return false;
    for (char16_t c : Name)
        if (c == 0 || c == u'/' || c == u'\\' || c == u':' || c == u'!')
            return false;
    return true;
}

std::string ResultText(int32_t Code)
{
    // Known codes get fixed text. Any other code is shown as its 8-digit hexadecimal value.
    switch (Code) {
    case S_OK: return "The operation completed";
    case S_FALSE: return "The file is not a compound file";
    case STG_S_CONVERTED: return "The file was converted to a compound file";
    case E_FAIL: return "Unspecified error";
    case STG_E_INVALIDFUNCTION: return "The operation is not valid here";
    case STG_E_FILENOTFOUND: return "No such file or element";
    case STG_E_PATHNOTFOUND: return "The folder of the file does not exist";
    case STG_E_ACCESSDENIED: return "Access denied";
    case STG_E_INSUFFICIENTMEMORY: return "Not enough memory";
    case STG_E_WRITEFAULT: return "The file could not be written";
    case STG_E_READFAULT: return "The file could not be read";
    case STG_E_SHAREVIOLATION: return "The file is in use by another process";
    case STG_E_FILEALREADYEXISTS: return "The file or element already exists";
    case STG_E_INVALIDPARAMETER: return "Invalid parameter";
    case STG_E_MEDIUMFULL: return "Not enough space on the disk";
    case STG_E_INVALIDHEADER: return "The file is not a valid compound file";
    case STG_E_INVALIDNAME: return "The name is not valid";
    case STG_E_INVALIDFLAG: return "Invalid mode";
    case STG_E_REVERTED: return "The element no longer exists";
    case STG_E_DOCFILECORRUPT: return "The compound file is damaged";
    case STG_E_DOCFILETOOLARGE: return "The compound file is too large";
    default: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "Error 0x%08X", unsigned(Code));
        return buf;
    }
    }
}

// The message is the code's text, followed by ": " and the detail when one is given. The detail is
// also kept alone so that OpenStorageFile can rebuild it with a file name in front.
ECompoundFile::ECompoundFile(int32_t Code, std::string Detail)
    : Exception(ResultText(Code) + (Detail.empty() ? std::string() : ": " + Detail)), FCode(Code), FDetail(std::move(Detail))
{
}

// --- nodes ------------------------------------------------------------------------------

TNode::~TNode()
{
    // Unlink the subtree level by level so that freeing it never recurses deeply.
    std::vector<TNodePtr> pending = std::move(Children);
    // A node's children are moved out only when pending holds its last reference. A node still
    // held elsewhere, such as by an open handle or a snapshot, keeps its subtree. When n is
    // released its own destructor finds Children already emptied.
    while (!pending.empty()) {
        TNodePtr n = std::move(pending.back());
        pending.pop_back();
        if (n && n.use_count() == 1)
            for (auto& c : n->Children)
                pending.push_back(std::move(c));
    }
}

namespace {

// Copies everything except Children, OpenCount and Removed, so a copy starts closed and usable.
TNodePtr CopyOne(const TNode& N)
{
    auto c = std::make_shared<TNode>();
    c->Name = N.Name;
    c->Type = N.Type;
    c->Clsid = N.Clsid;
    c->StateBits = N.StateBits;
    c->Created = N.Created;
    c->Modified = N.Modified;
    c->Data = N.Data;
    return c;
}

// Flags the node and its whole subtree. Handles open anywhere in it then fail CheckUsable with
// STG_E_REVERTED while still keeping the nodes alive.
void MarkRemoved(const TNodePtr& N)
{
    std::vector<TNode*> pending{N.get()};
    while (!pending.empty()) {
        TNode* n = pending.back();
        pending.pop_back();
        n->Removed = true;
        for (auto& c : n->Children)
            pending.push_back(c.get());
    }
}

// A binary search, so Parent.Children must be sorted by CompareNames. Returns end() when no name
// matches, ignoring letter case.
std::vector<TNodePtr>::iterator Find(TNode& Parent, std::u16string_view Name)
{
    auto at = std::lower_bound(Parent.Children.begin(), Parent.Children.end(), Name,
                               [](const TNodePtr& a, std::u16string_view n) { return CompareNames(a->Name, n) < 0; });
    if (at != Parent.Children.end() && CompareNames((*at)->Name, Name) == 0)
        return at;
    return Parent.Children.end();
}

// Keeps the sort order but does not check for duplicates. Every caller either removes a same-named
// element first or has checked for a clash.
void Insert(TNode& Parent, TNodePtr Child)
{
    auto at = std::lower_bound(Parent.Children.begin(), Parent.Children.end(), Child,
                               [](const TNodePtr& a, const TNodePtr& b) { return CompareNames(a->Name, b->Name) < 0; });
    Parent.Children.insert(at, std::move(Child));
}

// True when Inner is Outer or lies inside it.
bool Within(const TNode* Inner, const TNode& Outer)
{
    // A depth-first search of Outer's subtree using an explicit stack. It stops moves and copies
    // into the element's own subtree.
    std::vector<const TNode*> pending{&Outer};
    while (!pending.empty()) {
        const TNode* n = pending.back();
        pending.pop_back();
        if (n == Inner)
            return true;
        for (auto& c : n->Children)
            pending.push_back(c.get());
    }
    return false;
}

// Copies Source's children into Dest: streams and storages of a new name are added,
// an element of an existing name replaces it unless both are storages, which merge.
void MergeInto(const TNode& Source, TNode& Dest)
{
    // Each pair is a source storage and the destination it merges into. A storage meeting a
    // same-named storage takes its class and state bits and is merged in turn.
    std::vector<std::pair<const TNode*, TNode*>> pending{{&Source, &Dest}};
    while (!pending.empty()) {
        auto [src, dst] = pending.back();
        pending.pop_back();
        for (auto& c : src->Children) {
            auto at = Find(*dst, c->Name);
            if (at != dst->Children.end() && (*at)->Type == etStorage && c->Type == etStorage) {
                (*at)->Clsid = c->Clsid;
                (*at)->StateBits = c->StateBits;
                pending.push_back({c.get(), at->get()});
                continue;
            }
            if (at != dst->Children.end()) {
                // The element being replaced is marked removed, so any handle open on it fails
                // from now on.
                MarkRemoved(*at);
                dst->Children.erase(at);
            }
            // A deep clone is inserted, so the source and the destination never share nodes.
            Insert(*dst, CloneTree(*c));
        }
    }
}

} // namespace

// Copies level by level with an explicit stack, so a deep tree does not deepen the call stack. The
// copy shares no node with the original.
TNodePtr CloneTree(const TNode& Node)
{
    TNodePtr top = CopyOne(Node);
    std::vector<std::pair<const TNode*, TNode*>> pending{{&Node, top.get()}};
    while (!pending.empty()) {
        auto [src, dst] = pending.back();
        pending.pop_back();
        dst->Children.reserve(src->Children.size());
        for (auto& c : src->Children) {
            dst->Children.push_back(CopyOne(*c));
            pending.push_back({c.get(), dst->Children.back().get()});
        }
    }
    return top;
}

// Only running out of memory is translated here. ECompoundFile from the reader passes through
// unchanged.
TNodePtr ParseCompoundFile(std::string_view Bytes)
{
    try {
        return TReader(Bytes).Parse();
    } catch (const std::bad_alloc&) {
        throw ECompoundFile(STG_E_INSUFFICIENTMEMORY, "reading the compound file");
    }
}

// Always writes version 3 with 512-byte sectors. After the header come the sectors of the large
// streams, then the mini stream, mini FAT, directory, FAT and DIFAT, each in one consecutive run.
std::string WriteCompoundFile(const TNode& Root)
{
    // Directory: root first, then each storage's children in name order, consecutively.
    std::vector<TOutEntry> entries;
    entries.push_back({&Root});
    // A breadth-first pass over a vector that grows while it is walked. Each storage's children
    // get the consecutive ids lo to lo+count−1 in name order, so BuildSiblingTree's in-order walk
    // yields sorted names.
    for (size_t i = 0; i < entries.size(); ++i) {
        const TNode* n = entries[i].Node;
        // Streams and empty storages keep Child as kNoStream.
        if (n->Type == etStream || n->Children.empty())
            continue;
        const uint32_t lo = uint32_t(entries.size());
        for (auto& c : n->Children)
            entries.push_back({c.get()});
        const uint32_t count = uint32_t(n->Children.size());
        // BlackDepth is the number of completely full levels. Count 3 gives 2, so all nodes are
        // black; count 4 gives 2, so one node sits red at depth 2.
        entries[i].Child = BuildSiblingTree(entries, lo, lo + count, 0, FloorLog2(uint64_t(count) + 1));
    }
    // Ids are written as links, so they must stay below the special values.
    if (entries.size() >= kMaxRegSect)
        throw ECompoundFile(STG_E_DOCFILETOOLARGE, "too many elements");

    // Small streams go to the mini stream, the others get sectors of their own.
    std::string mini;
    std::vector<uint32_t> miniFat;
    std::vector<size_t> big;
    uint64_t bigSectors = 0;
    // The loop starts at 1 because entry 0 is the root, which is never a stream.
    for (size_t i = 1; i < entries.size(); ++i) {
        const TNode* n = entries[i].Node;
        if (n->Type != etStream)
            continue;
        const uint64_t size = n->Data.size();
        if (size > kMaxStreamSize)
            throw ECompoundFile(STG_E_DOCFILETOOLARGE, "stream \"" + NameText(n->Name) + "\" is too large");
        entries[i].Size = size;
        if (size == 0)
            continue;
        // Each small stream gets its own run of mini sectors, padded with zeros to a 64-byte
        // boundary. Example: 100 bytes take 2 mini sectors and 28 bytes of padding.
        if (size < MiniStreamCutoff) {
            const uint32_t first = uint32_t(miniFat.size());
            const uint64_t count = Pieces(size, kMiniSectorSize);
            entries[i].Start = first;
            miniFat.resize(size_t(first + count));
            PutChain(miniFat, first, count);
            mini += n->Data;
            mini.append(size_t(count * kMiniSectorSize - size), '\0');
        } else {
            big.push_back(i);
            // Large streams are only counted here. Their Start is set once the layout is known.
            bigSectors += Pieces(size, 512);
        }
    }

    // Each region is counted in whole 512-byte sectors. The mini FAT needs 4 bytes per mini
    // sector, and the directory needs 128 bytes per entry.
    const uint64_t miniStreamSectors = Pieces(mini.size(), 512);
    const uint64_t miniFatSectors = Pieces(uint64_t(miniFat.size()) * 4, 512);
    const uint64_t dirSectors = Pieces(uint64_t(entries.size()) * kDirEntrySize, 512);
    const uint64_t base = bigSectors + miniStreamSectors + miniFatSectors + dirSectors;
    uint64_t fatSectors = 0, difatSectors = 0;
    // The FAT must also cover its own sectors and the DIFAT's, which in turn depend on the FAT
    // count, so the loop repeats until nothing changes. Example: base 255 needs 2 FAT sectors, 257
    // sectors then need 3, and 258 still need 3. The counts only rise, so the loop ends.
    for (;;) {
        const uint64_t total = base + fatSectors + difatSectors;
        const uint64_t needFat = Pieces(total, 128);
        // The header holds 109 FAT sector numbers and each DIFAT sector holds 127 more.
        const uint64_t needDifat = needFat > kHeaderDifat ? Pieces(needFat - kHeaderDifat, 127) : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const uint64_t total = base + fatSectors + difatSectors;
    // Sector numbers are written as links, so the total must stay below the special values.
    if (total >= kMaxRegSect)
        throw ECompoundFile(STG_E_DOCFILETOOLARGE, "the file would need too many sectors");

    // The FAT covers whole FAT sectors. Entries beyond the used sectors stay free.
    std::vector<uint32_t> fat(size_t(fatSectors * 128), kFreeSect);
    uint32_t next = 0;
    // Large streams take sectors from 0 upward, each as one consecutive chain.
    for (size_t i : big) {
        const uint64_t count = Pieces(entries[i].Size, 512);
        entries[i].Start = next;
        PutChain(fat, next, count);
        next += uint32_t(count);
    }
    // A region with no sectors gets kEndOfChain as its start, and PutChain with a count of 0
    // writes nothing.
    const uint32_t miniStreamStart = miniStreamSectors ? next : kEndOfChain;
    PutChain(fat, next, miniStreamSectors);
    next += uint32_t(miniStreamSectors);
    const uint32_t miniFatStart = miniFatSectors ? next : kEndOfChain;
    PutChain(fat, next, miniFatSectors);
    next += uint32_t(miniFatSectors);
    // The directory always has at least one sector because the root is always an entry.
    const uint32_t dirStart = next;
    PutChain(fat, next, dirSectors);
    next += uint32_t(dirSectors);
    const uint32_t fatStart = next;
    // FAT and DIFAT sectors are marked rather than chained, so a reader never follows them as
    // data.
    for (uint64_t i = 0; i < fatSectors; ++i)
        fat[next++] = kFatSect;
    const uint32_t difatStart = difatSectors ? next : kEndOfChain;
    for (uint64_t i = 0; i < difatSectors; ++i)
        fat[next++] = kDifSect;

    // The root's start and size describe the mini stream, just as the reader expects at entry 0.
    entries[0].Start = miniStreamStart;
    entries[0].Size = mini.size();

    // The output is one header sector plus total sectors, all zeros at first. sector(s) lies at (s
    // + 1) * 512, as in TReader::Sector.
    std::string out(size_t((total + 1) * 512), '\0');
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    auto sector = [&](uint64_t s) { return o + (s + 1) * 512; };

    // Header.
    std::memcpy(o, kSignature, 8);
    Put16(o + 24, 0x003E);
    // These are the version, byte order mark, sector shift and mini sector shift that ReadHeader
    // checks.
    Put16(o + 26, 3);
    Put16(o + 28, 0xFFFE);
    Put16(o + 30, 9);
    Put16(o + 32, 6);
    Put32(o + 44, uint32_t(fatSectors));
    Put32(o + 48, dirStart);
    Put32(o + 56, MiniStreamCutoff);
    Put32(o + 60, miniFatStart);
    Put32(o + 64, uint32_t(miniFatSectors));
    Put32(o + 68, difatStart);
    Put32(o + 72, uint32_t(difatSectors));
    // The FAT sectors are consecutive, so the i-th header slot is fatStart + i. Unused slots are
    // free.
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        Put32(o + 76 + 4 * i, i < fatSectors ? fatStart + i : kFreeSect);
    // DIFAT sector d lists FAT sectors 109 + 127d onward, and its last 4 bytes link to the next
    // DIFAT sector. Example: 120 FAT sectors need one DIFAT sector, which holds numbers 109 to 119
    // followed by free slots.
    for (uint64_t d = 0; d < difatSectors; ++d) {
        uint8_t* s = sector(difatStart + d);
        for (uint32_t i = 0; i < 127; ++i) {
            const uint64_t f = kHeaderDifat + d * 127 + i;
            Put32(s + 4 * i, f < fatSectors ? uint32_t(fatStart + f) : kFreeSect);
        }
        Put32(s + 508, d + 1 < difatSectors ? uint32_t(difatStart + d + 1) : kEndOfChain);
    }

    // Stream data, mini stream, mini FAT, FAT.
    for (size_t i : big)
        std::memcpy(sector(entries[i].Start), entries[i].Node->Data.data(), entries[i].Node->Data.size());
    // mini is already padded to whole mini sectors, so it is copied as one block.
    if (!mini.empty())
        std::memcpy(sector(miniStreamStart), mini.data(), mini.size());
    if (miniFatSectors) {
        uint8_t* m = sector(miniFatStart);
        // The last mini FAT sector is padded with free entries.
        for (size_t i = 0; i < miniFatSectors * 128; ++i)
            Put32(m + 4 * i, i < miniFat.size() ? miniFat[i] : kFreeSect);
    }
    // FAT sectors are consecutive, so the FAT is written as one contiguous run.
    for (size_t i = 0; i < fat.size(); ++i)
        Put32(sector(fatStart) + 4 * i, fat[i]);

    // Directory; unused slots are empty entries with no links.
    uint8_t* dir = sector(dirStart);
    // Every slot in the directory sectors is written. Unused slots get no name, type 0 from the
    // zero fill, and links set to kNoStream.
    for (size_t i = 0; i < dirSectors * 4; ++i) {
        uint8_t* e = dir + i * kDirEntrySize;
        if (i >= entries.size()) {
            Put32(e + 68, kNoStream);
            Put32(e + 72, kNoStream);
            Put32(e + 76, kNoStream);
            continue;
        }
        const TOutEntry& x = entries[i];
        const TNode* n = x.Node;
        // The root is always written as "Root Entry", whatever name its node has.
        const std::u16string name = i == 0 ? std::u16string(u"Root Entry") : n->Name;
        for (size_t k = 0; k < name.size(); ++k)
            Put16(e + 2 * k, name[k]);
        // The length counts the terminator, whose bytes are already zero. "Root Entry" has 10
        // characters, giving 22.
        Put16(e + 64, uint16_t((name.size() + 1) * 2));
        e[66] = i == 0 ? etRoot : n->Type;
        // The root is always black.
        e[67] = i == 0 ? 1 : x.Color;
        Put32(e + 68, x.Left);
        Put32(e + 72, x.Right);
        Put32(e + 76, x.Child);
        // Only the root and storages get a class and times, and the root's times are always 0.
        // Streams leave these bytes zero.
        if (n->Type != etStream) {
            std::memcpy(e + 80, n->Clsid.data(), 16);
            Put64(e + 100, i == 0 ? 0 : n->Created);
            Put64(e + 108, i == 0 ? 0 : n->Modified);
        }
        Put32(e + 96, n->StateBits);
        // Storages get start 0. The root and streams get their computed Start.
        Put32(e + 116, n->Type == etStorage ? 0 : x.Start);
        // Written as 64 bits, but the high half is always 0 because sizes are capped at
        // kMaxStreamSize.
        Put64(e + 120, x.Size);
    }
    return out;
}

uint64_t FileTimeNow()
{
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Counts 100-nanosecond ticks since the Unix epoch and adds the fixed epoch offset that
    // ToFileTime and FromFileTime also use.
    return uint64_t(ns / 100) + 116444736000000000ull;
}

namespace {

uint64_t ToFileTime(const struct timespec& t)
{
    // Converts to the same 100 ns scale and offset as FileTimeNow.
    return uint64_t(t.tv_sec) * 10000000ull + uint64_t(t.tv_nsec) / 100 + 116444736000000000ull;
}

struct timespec FromFileTime(uint64_t Ft)
{
    struct timespec t {};
    // A time of 0 maps to UTIME_OMIT, so utimensat leaves that timestamp unchanged.
    if (Ft == 0) {
        t.tv_nsec = UTIME_OMIT;
        return t;
    }
    const int64_t unix100 = int64_t(Ft - 116444736000000000ull);
    t.tv_sec = unix100 / 10000000;
    // Division truncates toward zero, so a time before the Unix epoch gives a negative nsec;
    // borrowing one second fixes it. Example: −5 ticks gives sec 0 and nsec −500, which becomes
    // sec −1 and nsec 999999500.
    t.tv_nsec = (unix100 % 10000000) * 100;
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        t.tv_sec -= 1;
    }
    return t;
}

} // namespace

// --- open files -----------------------------------------------------------------------

struct TDocument {
    // The resolved path. It is used again for stat calls, unlink and the root's Stat.
    std::string FileName;
    std::unique_ptr<TFileStream> File; // holds the lock; none for a deny-none reader
    // The whole tree. Every handle's node lies inside it.
    TNodePtr Root;
    // The mode the file was opened or created with. The destructor uses it to decide on an
    // automatic save.
    uint32_t Mode = 0;
    // Set by every change made through a handle and cleared only by a successful Save.
    bool Dirty = false;
    // The file is unlinked when the last handle lets go of this document.
    bool DeleteOnRelease = false;

    // Serialises the whole tree and replaces the file's content in one call. On failure errno
    // decides between a full disk or quota and a general write failure, and Dirty stays set.
    void Save()
    {
        if (!File)
            throw ECompoundFile(STG_E_ACCESSDENIED, "the file is open for reading only");
        const std::string bytes = WriteCompoundFile(*Root);
        try {
            File->ReplaceContent(bytes);
        } catch (const EStreamError& e) {
            throw ECompoundFile(errno == ENOSPC || errno == EDQUOT ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT, e.Message());
        }
        Dirty = false;
    }

    // Runs when the last handle releases the shared document. Errors from the automatic save are
    // swallowed because a destructor must not throw.
    ~TDocument()
    {
        // A direct-mode file keeps what was written even when nobody committed.
        if (Dirty && File && Writable(Mode) && !(Mode & STGM_TRANSACTED) && !DeleteOnRelease) {
            try {
                Save();
            } catch (...) {
            }
        }
        // The file is closed, releasing its lock, before any unlink.
        File.reset();
        if (DeleteOnRelease)
            ::unlink(FileName.c_str());
    }
};

// The root handle shares the document and starts on its root node.
std::unique_ptr<TCfStorage> MakeRootHandle(std::shared_ptr<TDocument> Doc, uint32_t Mode)
{
    TNodePtr root = Doc->Root;
    return std::unique_ptr<TCfStorage>(new TCfStorage(std::move(Doc), std::move(root), Mode, true));
}

namespace {

bool Exists(const std::string& FileName)
{
    struct stat st {};
    return ::stat(FileName.c_str(), &st) == 0;
}

// Why opening FileName failed, as a result code.
int32_t OpenFailure(const std::string& FileName)
{
    // A name that is missing or runs through a non-folder counts as not found. Any other failure
    // is reported as access denied.
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return STG_E_FILENOTFOUND;
    return STG_E_ACCESSDENIED;
}

void CheckMode(uint32_t Mode)
{
    // Access sits in the low nibble and share in the next one. Only these two fields are
    // range-checked here; the flag bits above are checked by the callers.
    const uint32_t access = Mode & 0xF;
    const uint32_t share = Mode & 0xF0;
    if (access > STGM_READWRITE || share > STGM_SHARE_DENY_NONE)
        throw ECompoundFile(STG_E_INVALIDFLAG, "mode " + Num(Mode));
}

// The lock that the share mode asks for. Every writer holds the file alone: a save
// rewrites the whole file, so two writers would lose each other's changes.
unsigned FileMode(uint32_t Mode)
{
    const uint32_t share = Mode & 0xF0;
    // Any writer, and any reader asking to deny reading, gets an exclusive lock.
    if (Writable(Mode) || share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ)
        return (Writable(Mode) ? fmOpenReadWrite : fmOpenRead) | fmShareExclusive;
    if (share == STGM_SHARE_DENY_WRITE)
        return fmOpenRead | fmShareDenyWrite;
    return fmOpenRead | fmShareDenyNone;
}

// Atomic so that SetLockWait on one thread is seen by OpenLocked on another. The default wait is
// 5000 ms.
std::atomic<int64_t> gLockWaitMs{5000};

// Opens FileName with the lock the mode asks for, making sure the lock is on the file
// that the name still refers to (a writer may have renamed a new file over it). A lock
// held elsewhere is waited for, up to LockWait().
std::unique_ptr<TFileStream> OpenLocked(const std::string& FileName, uint32_t Mode)
{
    using TClock = std::chrono::steady_clock;
    // The deadline is fixed once, and the pause doubles from 1 ms up to a cap of 50 ms: 1, 2, 4, …
    // 32, 50, 50.
    const TClock::time_point deadline = TClock::now() + LockWait();
    std::chrono::milliseconds pause(1);
    // replaced counts only how often the name moved to a new file. Waiting for a busy lock is
    // bounded by the deadline instead.
    for (int replaced = 0; replaced < 20;) {
        std::unique_ptr<TFileStream> f;
        try {
            f = std::make_unique<TFileStream>(FileName, FileMode(Mode));
        } catch (const EFLockError&) {
        } catch (const EStreamError& e) {
            // A failure other than a busy lock ends the attempt at once, mapped to not found or
            // access denied.
            throw ECompoundFile(OpenFailure(FileName), e.Message());
        }
        if (f) {
            struct stat held {}, named {};
            if (::fstat(f->Handle(), &held) != 0)
                throw ECompoundFile(STG_E_READFAULT, FileName);
            if (S_ISDIR(held.st_mode))
                throw ECompoundFile(STG_E_ACCESSDENIED, FileName + " is a folder");
            // The device and inode of the open handle are compared with those the name now points
            // to. A mismatch means the file was replaced, so the lock is dropped and the name is
            // opened again.
            if (::stat(FileName.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
                ++replaced;
                continue;
            }
            // Holding the lock, nobody saves the file now: copies beside it are stale.
            if ((Mode & 0xF0) != STGM_SHARE_DENY_NONE || Writable(Mode)) {
                RemoveStaleCopies(FileName);
                return f;
            }
            // A deny-none reader takes no lock, but must not open what a writer holds.
            if (::flock(f->Handle(), LOCK_SH | LOCK_NB) == 0) {
                ::flock(f->Handle(), LOCK_UN);
                // The probe lock was released just above, so the reader returns holding none.
                return f;
            }
            f.reset();
        }
        // A busy lock is retried until the deadline, and each pause is cut to the time that is
        // left.
        const TClock::time_point now = TClock::now();
        if (now >= deadline)
            throw ECompoundFile(STG_E_SHAREVIOLATION, FileName);
        std::this_thread::sleep_for(std::min<TClock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // Reached after 20 replacements in a row.
    throw ECompoundFile(STG_E_SHAREVIOLATION, FileName + " keeps being replaced");
}

std::string ReadAll(TFileStream& File)
{
    // Rewinds first, so the whole content is read wherever the position was.
    File.SetPosition(0);
    try {
        return File.ReadRest();
    } catch (const EStreamError& e) {
        throw ECompoundFile(STG_E_READFAULT, e.Message());
    }
}

// A fresh empty root with the name the writer gives entry 0.
TNodePtr NewRoot()
{
    auto root = std::make_shared<TNode>();
    root->Type = etRoot;
    root->Name = u"Root Entry";
    return root;
}

} // namespace

void SetLockWait(std::chrono::milliseconds Wait)
{
    // A negative or zero wait is stored as 0. A busy lock then fails on the first try, because the
    // deadline has already passed.
    gLockWaitMs.store(Wait.count() > 0 ? Wait.count() : 0);
}

std::chrono::milliseconds LockWait()
{
    return std::chrono::milliseconds(gLockWaitMs.load());
}

// Checks only the 8-byte signature in the first 512 bytes. A shorter file gives S_FALSE. An empty
// name gives STG_E_INVALIDNAME.
int32_t IsStorageFile(const std::string& FileName)
{
    if (FileName.empty())
        return STG_E_INVALIDNAME;
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
    uint8_t head[512];
    size_t got = 0;
    int readError = 0;
    // Reads are retried after EINTR and stop at end of file or on any other error.
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    // A folder can be opened read-only, but reading it fails with EISDIR, which is reported as
    // access denied.
    const bool isDir = got == 0 && readError == EISDIR;
    ::close(fd);
    if (isDir)
        return STG_E_ACCESSDENIED;
    return got == sizeof head && std::memcmp(head, kSignature, 8) == 0 ? S_OK : S_FALSE;
}

std::unique_ptr<TCfStorage> OpenStorageFile(const std::string& FileName, uint32_t Mode)
{
    CheckMode(Mode);
    if (Mode & (STGM_CREATE | STGM_CONVERT))
        throw ECompoundFile(STG_E_INVALIDFLAG, "create or convert when opening");
    if (FileName.empty())
        throw ECompoundFile(STG_E_INVALIDNAME, "no file name");
    auto doc = std::make_shared<TDocument>();
    // The resolved name is what gets locked, stored and later unlinked.
    doc->FileName = ResolvedFileName(FileName);
    doc->Mode = Mode;
    auto file = OpenLocked(doc->FileName, Mode);
    const std::string bytes = ReadAll(*file);
    try {
        doc->Root = ParseCompoundFile(bytes);
    } catch (const ECompoundFile& e) {
        // The user's file name is put in front of the reader's detail, and the code is kept.
        throw ECompoundFile(e.Code(), FileName + ": " + e.Detail());
    }
    // Only writers and locking readers keep the file. A deny-none reader drops it here, so a later
    // Save on this document throws access denied.
    if ((Mode & 0xF0) != STGM_SHARE_DENY_NONE || Writable(Mode))
        doc->File = std::move(file);
    return MakeRootHandle(std::move(doc), Mode);
}

std::unique_ptr<TCfStorage> CreateStorageFile(const std::string& FileName, uint32_t Mode, unsigned Permissions, int32_t* Result)
{
    CheckMode(Mode);
    // *Result becomes STG_S_CONVERTED only when a file is wrapped below.
    if (Result)
        *Result = S_OK;
    auto doc = std::make_shared<TDocument>();
    doc->Mode = Mode;
    doc->Root = NewRoot();

    if (FileName.empty()) {
        // mkstemp replaces the trailing XXXXXX with a unique name and creates the file. Its
        // descriptor is closed and the path reopened through TFileStream.
        std::string temp = QDir::tempPath().toStdString() + "/orv-XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0)
            throw ECompoundFile(STG_E_ACCESSDENIED, "cannot create a temporary file");
        ::close(fd);
        doc->FileName = temp;
        doc->DeleteOnRelease = true;
        doc->File = std::make_unique<TFileStream>(temp, fmOpenReadWrite | fmShareExclusive);
        // An empty compound file is written at once, so the temporary file is valid from the
        // start.
        doc->Save();
        return MakeRootHandle(std::move(doc), Mode);
    }

    doc->FileName = ResolvedFileName(FileName);
    doc->DeleteOnRelease = (Mode & STGM_DELETEONRELEASE) != 0;
    // Up to 5 rounds, so a file that appears between Exists and the create call is retried through
    // the open path.
    for (int attempt = 0; attempt < 5 && !doc->File; ++attempt) {
        if (Exists(doc->FileName)) {
            if (!(Mode & (STGM_CREATE | STGM_CONVERT)))
                throw ECompoundFile(STG_E_FILEALREADYEXISTS, FileName);
            // An existing file is always opened exclusively, whatever share mode was asked for,
            // because it is about to be rewritten.
            doc->File = OpenLocked(doc->FileName, Mode | STGM_SHARE_EXCLUSIVE);
            // What the caller found missing or empty another process may have made into a
            // compound file before this call got the lock: that one is kept and opened.
            if (!(Mode & STGM_CONVERT)) {
                // Without STGM_CONVERT, existing bytes that parse are kept and opened instead of
                // overwritten. An empty file, or one that fails to parse, gets a fresh root.
                const std::string made = ReadAll(*doc->File);
                if (!made.empty()) {
                    try {
                        doc->Root = ParseCompoundFile(made);
                        return MakeRootHandle(std::move(doc), Mode);
                    } catch (const ECompoundFile&) {
                        doc->Root = NewRoot(); // no compound file: replaced as asked
                    }
                }
            }
            // The file's old bytes become a single stream named CONTENTS under a fresh root,
            // whatever they held.
            if (Mode & STGM_CONVERT) {
                auto contents = std::make_shared<TNode>();
                contents->Type = etStream;
                contents->Name = u"CONTENTS";
                contents->Data = ReadAll(*doc->File);
                if (contents->Data.size() > kMaxStreamSize)
                    throw ECompoundFile(STG_E_DOCFILETOOLARGE, FileName);
                doc->Root->Children.push_back(std::move(contents));
                if (Result)
                    *Result = STG_S_CONVERTED;
            }
        } else {
            try {
                // fmCreateNew fails if the name already exists. In that case the Exists recheck
                // below sends the loop back to the open path.
                doc->File = std::make_unique<TFileStream>(doc->FileName, fmCreateNew | fmShareExclusive, Permissions);
            } catch (const EFCreateError& e) {
                if (Exists(doc->FileName))
                    continue; // someone else created it just now: take the path above
                throw ECompoundFile(errno == ENOENT || errno == ENOTDIR ? STG_E_PATHNOTFOUND : STG_E_ACCESSDENIED, e.Message());
            }
        }
    }
    if (!doc->File)
        throw ECompoundFile(STG_E_SHAREVIOLATION, FileName);
    // Writes the new, empty or converted tree at once, so the file on disk is a compound file from
    // here on.
    doc->Save();
    return MakeRootHandle(std::move(doc), Mode);
}

void SetFileTimes(const std::string& FileName, uint64_t Created, uint64_t Accessed, uint64_t Modified)
{
    (void)Created;
    // Created is ignored. A value of 0 for Accessed or Modified leaves that time unchanged.
    const struct timespec times[2] = {FromFileTime(Accessed), FromFileTime(Modified)};
    if (::utimensat(AT_FDCWD, FileName.c_str(), times, 0) != 0)
        throw ECompoundFile(errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED, FileName);
}

// --- storages ---------------------------------------------------------------------------

TCfStorage::TCfStorage(std::shared_ptr<TDocument> Doc, TNodePtr Node, uint32_t Mode, bool IsRoot)
    : FDoc(std::move(Doc)), FNode(std::move(Node)), FMode(Mode), FIsRoot(IsRoot)
{
    // OpenCount counts the handles on a node; ChildToOpen and ClearForCreate refuse a node that
    // has any. A transacted handle takes its snapshot at open.
    ++FNode->OpenCount;
    if (FMode & STGM_TRANSACTED)
        FSnapshot = CloneTree(*FNode);
}

TCfStorage::~TCfStorage()
{
    --FNode->OpenCount;
    // Uncommitted changes of a transacted handle are undone when it closes. This is skipped for a
    // removed node, because Revert would throw on it.
    if (FSnapshot && !FNode->Removed) {
        try {
            Revert();
        } catch (...) {
        }
    }
}

const std::string& TCfStorage::FileName() const { return FDoc->FileName; }

void TCfStorage::CheckUsable() const
{
    // A node removed by a destroy, a replace, a move or a parent's Revert makes every call on its
    // handle fail.
    if (FNode->Removed)
        throw ECompoundFile(STG_E_REVERTED, "storage \"" + NameText(FNode->Name) + "\"");
}

void TCfStorage::CheckWritable() const
{
    CheckUsable();
    if (!Writable(FMode))
        throw ECompoundFile(STG_E_ACCESSDENIED, "the storage is open for reading only");
}

void TCfStorage::CheckChildMode(uint32_t Mode) const
{
    CheckUsable();
    CheckMode(Mode);
    // Elements inside the file can only be opened share-exclusive, and never with access the
    // parent storage lacks.
    if ((Mode & 0xF0) != STGM_SHARE_EXCLUSIVE)
        throw ECompoundFile(STG_E_INVALIDFLAG, "elements inside a file are opened exclusively");
    if ((Readable(Mode) && !Readable(FMode)) || (Writable(Mode) && !Writable(FMode)))
        throw ECompoundFile(STG_E_ACCESSDENIED, "an element cannot have more access than its storage");
}

void TCfStorage::Touch()
{
    // The root's own Modified is not updated; Stat on the root reads its times from the file
    // instead.
    FDoc->Dirty = true;
    if (!FIsRoot)
        FNode->Modified = FileTimeNow();
}

namespace {

std::u16string CheckedName(std::u16string_view Name, bool ForCreate)
{
    // Creating a name requires IsValidName. Opening needs only a length between 1 and
    // MaxNameLength, so names read from a file that contain other characters can still be opened.
    if (ForCreate ? !IsValidName(Name) : (Name.empty() || Name.size() > MaxNameLength))
        throw ECompoundFile(STG_E_INVALIDNAME, "\"" + NameText(Name) + "\"");
    return std::u16string(Name);
}

// The child Name of Parent, of Type, for a new handle: it must exist and not be open yet.
const TNodePtr& ChildToOpen(TNode& Parent, std::u16string_view Name, TElementType Type)
{
    // The reference points into Parent.Children. Callers copy it into a handle before that vector
    // changes.
    const std::u16string name = CheckedName(Name, false);
    const std::string what = (Type == etStorage ? "storage \"" : "stream \"") + NameText(name) + "\"";
    auto at = Find(Parent, name);
    if (at == Parent.Children.end() || (*at)->Type != Type)
        throw ECompoundFile(STG_E_FILENOTFOUND, what);
    if ((*at)->OpenCount > 0)
        throw ECompoundFile(STG_E_ACCESSDENIED, what + " is already open");
    return *at;
}

// Makes room for a new element Name in Parent: an element of that name is an error
// without STGM_CREATE, else replaced (unless it is open).
void ClearForCreate(TNode& Parent, const std::u16string& Name, uint32_t Mode)
{
    // Any match counts, ignoring letter case. Without STGM_CREATE the match is an error; with it,
    // an open element is refused and a closed one is marked removed and erased.
    auto at = Find(Parent, Name);
    if (at == Parent.Children.end())
        return;
    if (!(Mode & STGM_CREATE))
        throw ECompoundFile(STG_E_FILEALREADYEXISTS, "element \"" + NameText(Name) + "\"");
    if ((*at)->OpenCount > 0)
        throw ECompoundFile(STG_E_ACCESSDENIED, "element \"" + NameText(Name) + "\" is open");
    MarkRemoved(*at);
    Parent.Children.erase(at);
}

} // namespace

std::unique_ptr<TCfStorage> TCfStorage::OpenStorage(std::u16string_view Name, uint32_t Mode)
{
    CheckChildMode(Mode);
    // The mode is checked before the child is looked up.
    return std::unique_ptr<TCfStorage>(new TCfStorage(FDoc, ChildToOpen(*FNode, Name, etStorage), Mode, false));
}

std::unique_ptr<TCfStorage> TCfStorage::CreateStorage(std::u16string_view Name, uint32_t Mode)
{
    CheckChildMode(Mode);
    CheckWritable();
    const std::u16string name = CheckedName(Name, true);
    // Clearing first keeps names unique in Parent before Insert.
    ClearForCreate(*FNode, name, Mode);
    auto node = std::make_shared<TNode>();
    node->Name = name;
    node->Type = etStorage;
    node->Created = node->Modified = FileTimeNow();
    Insert(*FNode, node);
    Touch();
    // The handle's constructor raises the new node's OpenCount.
    return std::unique_ptr<TCfStorage>(new TCfStorage(FDoc, node, Mode, false));
}

std::unique_ptr<TCfStream> TCfStorage::OpenStream(std::u16string_view Name, uint32_t Mode)
{
    CheckChildMode(Mode);
    if (Mode & STGM_TRANSACTED)
        throw ECompoundFile(STG_E_INVALIDFLAG, "streams are always direct");
    // Streams are refused in transacted mode, so a stream handle never has a snapshot.
    return std::unique_ptr<TCfStream>(new TCfStream(FDoc, ChildToOpen(*FNode, Name, etStream), Mode));
}

std::unique_ptr<TCfStream> TCfStorage::CreateStream(std::u16string_view Name, uint32_t Mode)
{
    CheckChildMode(Mode);
    CheckWritable();
    if (Mode & (STGM_TRANSACTED | STGM_DELETEONRELEASE | STGM_CONVERT))
        throw ECompoundFile(STG_E_INVALIDFLAG, "streams are always direct and named");
    const std::u16string name = CheckedName(Name, true);
    ClearForCreate(*FNode, name, Mode);
    // A new stream starts empty and gets no timestamps, because the writer stores none for
    // streams.
    auto node = std::make_shared<TNode>();
    node->Name = name;
    node->Type = etStream;
    Insert(*FNode, node);
    Touch();
    return std::unique_ptr<TCfStream>(new TCfStream(FDoc, node, Mode));
}

void TCfStorage::DestroyElement(std::u16string_view Name)
{
    CheckWritable();
    const std::u16string name = CheckedName(Name, false);
    auto at = Find(*FNode, name);
    if (at == FNode->Children.end())
        throw ECompoundFile(STG_E_FILENOTFOUND, "element \"" + NameText(name) + "\"");
    // Handles open on the destroyed subtree fail from now on with STG_E_REVERTED.
    MarkRemoved(*at);
    FNode->Children.erase(at);
    Touch();
}

void TCfStorage::RenameElement(std::u16string_view OldName, std::u16string_view NewName)
{
    CheckWritable();
    const std::u16string oldName = CheckedName(OldName, false);
    const std::u16string newName = CheckedName(NewName, true);
    auto at = Find(*FNode, oldName);
    if (at == FNode->Children.end())
        throw ECompoundFile(STG_E_FILENOTFOUND, "element \"" + NameText(oldName) + "\"");
    auto clash = Find(*FNode, newName);
    // Renaming to the same name in different letter case is allowed, because the clash found is
    // the element itself.
    if (clash != FNode->Children.end() && clash != at)
        throw ECompoundFile(STG_E_FILEALREADYEXISTS, "element \"" + NameText(newName) + "\"");
    // The node is erased and inserted again so that Children stays in name order. Handles keep
    // pointing at the same node.
    TNodePtr node = *at;
    FNode->Children.erase(at);
    node->Name = newName;
    Insert(*FNode, node);
    Touch();
}

void TCfStorage::MoveElementTo(std::u16string_view Name, TCfStorage& Dest, std::u16string_view NewName, bool Copy)
{
    // A copy only needs the source to be usable; a move also needs it writable.
    if (Copy)
        CheckUsable();
    else
        CheckWritable();
    Dest.CheckWritable();
    const std::u16string name = CheckedName(Name, false);
    const std::u16string newName = CheckedName(NewName, true);
    auto at = Find(*FNode, name);
    if (at == FNode->Children.end())
        throw ECompoundFile(STG_E_FILENOTFOUND, "element \"" + NameText(name) + "\"");
    TNodePtr source = *at;
    // Moving or copying an element onto its own name in the same storage does nothing.
    if (&Dest == this || Dest.FNode == FNode) {
        if (CompareNames(name, newName) == 0)
            return; // onto itself
    }
    // Dest must not be the element or lie inside it.
    if (Within(Dest.FNode.get(), *source))
        throw ECompoundFile(STG_E_ACCESSDENIED, "an element cannot go inside itself");
    // The destination gets a deep clone under the new name. Any element already there is replaced
    // through ClearForCreate.
    TNodePtr copy = CloneTree(*source);
    copy->Name = newName;
    ClearForCreate(*Dest.FNode, newName, STGM_CREATE);
    Insert(*Dest.FNode, copy);
    Dest.Touch();
    if (!Copy) {
        // The source is looked up again because Insert may have moved elements of this vector when
        // Dest is the same storage. It is removed only if that name still holds the original node.
        at = Find(*FNode, name);
        if (at != FNode->Children.end() && *at == source) {
            MarkRemoved(source);
            FNode->Children.erase(at);
        }
        Touch();
    }
}

void TCfStorage::CopyTo(TCfStorage& Dest)
{
    CheckUsable();
    Dest.CheckWritable();
    if (Dest.FNode == FNode)
        return;
    // A copy first, so that copying into one's own sub-storage ends.
    const TNodePtr source = CloneTree(*FNode);
    // Dest takes this storage's class and state bits. MergeInto then merges storages into
    // same-named storages and replaces other elements of the same name.
    Dest.FNode->Clsid = source->Clsid;
    Dest.FNode->StateBits = source->StateBits;
    MergeInto(*source, *Dest.FNode);
    Dest.Touch();
}

std::vector<TStatInfo> TCfStorage::Elements()
{
    CheckUsable();
    std::vector<TStatInfo> out;
    out.reserve(FNode->Children.size());
    // Entries come in the Children order, sorted by CompareNames.
    for (auto& c : FNode->Children) {
        TStatInfo s;
        s.Name = c->Name;
        s.Type = c->Type;
        s.Size = c->Data.size();
        s.Created = c->Created;
        s.Modified = c->Modified;
        s.Clsid = c->Clsid;
        out.push_back(std::move(s));
    }
    return out;
}

TStatInfo TCfStorage::Stat()
{
    CheckUsable();
    TStatInfo s;
    s.Type = FIsRoot ? etRoot : etStorage;
    s.Clsid = FNode->Clsid;
    // The root reports the file's name and the file system's times. The birth time is used when
    // statx supplies it, else Modified. Sub-storages report their stored name and times.
    if (FIsRoot) {
        const QString name = QString::fromUtf8(FDoc->FileName.data(), qsizetype(FDoc->FileName.size()));
        s.Name = name.toStdU16String();
        struct statx sx {};
        if (::statx(AT_FDCWD, FDoc->FileName.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            auto ts = [](const struct statx_timestamp& t) { return ToFileTime(timespec{t.tv_sec, long(t.tv_nsec)}); };
            s.Accessed = ts(sx.stx_atime);
            s.Modified = ts(sx.stx_mtime);
            s.Created = (sx.stx_mask & STATX_BTIME) ? ts(sx.stx_btime) : s.Modified;
        }
    } else {
        s.Name = FNode->Name;
        s.Created = FNode->Created;
        s.Modified = FNode->Modified;
    }
    return s;
}

void TCfStorage::SetClass(const TClsid& Clsid)
{
    CheckWritable();
    FNode->Clsid = Clsid;
    Touch();
}

void TCfStorage::Commit()
{
    CheckUsable();
    // Only a root handle writes to disk, and only when it is writable and something changed. A
    // sub-storage's changes reach the file through the root's Commit, or through the document's
    // destructor in direct mode.
    if (FIsRoot && Writable(FMode) && FDoc->Dirty)
        FDoc->Save();
    // A transacted handle's snapshot moves forward to the current state, so a later Revert returns
    // here.
    if (FSnapshot)
        FSnapshot = CloneTree(*FNode);
}

void TCfStorage::Revert()
{
    CheckUsable();
    if (!FSnapshot)
        return;
    // The current children are marked removed, so handles open on them fail after the revert.
    for (auto& c : FNode->Children)
        MarkRemoved(c);
    // The snapshot is cloned rather than moved, so it still holds the same state for any further
    // Revert.
    TNodePtr fresh = CloneTree(*FSnapshot);
    FNode->Children = std::move(fresh->Children);
    FNode->Clsid = FSnapshot->Clsid;
    FNode->StateBits = FSnapshot->StateBits;
    FNode->Created = FSnapshot->Created;
    FNode->Modified = FSnapshot->Modified;
}

// --- streams ----------------------------------------------------------------------------

TCfStream::TCfStream(std::shared_ptr<TDocument> Doc, TNodePtr Node, uint32_t Mode)
    : FDoc(std::move(Doc)), FNode(std::move(Node)), FMode(Mode)
{
    // Counting this handle makes ChildToOpen and ClearForCreate refuse the stream while it is
    // open.
    ++FNode->OpenCount;
}

TCfStream::~TCfStream() { --FNode->OpenCount; }

void TCfStream::CheckUsable() const
{
    if (FNode->Removed)
        throw ECompoundFile(STG_E_REVERTED, "stream \"" + NameText(FNode->Name) + "\"");
}

int64_t TCfStream::Read(void* Buffer, int64_t Count)
{
    CheckUsable();
    if (!Readable(FMode))
        throw ECompoundFile(STG_E_ACCESSDENIED, "the stream is open for writing only");
    if (Count < 0)
        throw ECompoundFile(STG_E_INVALIDPARAMETER, "negative count");
    const std::string& d = FNode->Data;
    // A position at or past the end, for example after a Seek beyond the data, reads 0 bytes.
    if (FPos >= d.size() || Count == 0)
        return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(Count), d.size() - FPos);
    std::memcpy(Buffer, d.data() + FPos, size_t(n));
    FPos += n;
    return int64_t(n);
}

int64_t TCfStream::Write(const void* Buffer, int64_t Count)
{
    CheckUsable();
    if (!Writable(FMode))
        throw ECompoundFile(STG_E_ACCESSDENIED, "the stream is open for reading only");
    if (Count < 0)
        throw ECompoundFile(STG_E_INVALIDPARAMETER, "negative count");
    if (Count == 0)
        return 0;
    // The limit is checked before resizing. Example: position 0x7FFFFFF0 plus 32 bytes exceeds
    // 0x7FFFFFFF and throws.
    if (FPos + uint64_t(Count) > kMaxStreamSize)
        throw ECompoundFile(STG_E_MEDIUMFULL, "a stream holds at most 2 GiB");
    std::string& d = FNode->Data;
    // Writing past the end grows the data, and resize fills any gap with zero bytes.
    if (FPos + uint64_t(Count) > d.size())
        d.resize(size_t(FPos + uint64_t(Count)));
    std::memcpy(d.data() + FPos, Buffer, size_t(Count));
    FPos += uint64_t(Count);
    FDoc->Dirty = true;
    return Count;
}

uint64_t TCfStream::Seek(int64_t Offset, int Origin)
{
    CheckUsable();
    int64_t base;
    // Origin 0 counts from the start, 1 from the current position and 2 from the end.
    switch (Origin) {
    case 0: base = 0; break;
    case 1: base = int64_t(FPos); break;
    case 2: base = int64_t(FNode->Data.size()); break;
    default: throw ECompoundFile(STG_E_INVALIDFUNCTION, "seek origin " + Num(uint64_t(Origin)));
    }
    // Rejects a result below 0, using −(Offset+1) so that INT64_MIN is never negated, and rejects
    // any sum above INT64_MAX. Example: base 10 with −10 gives 0, while −11 throws. Seeking past
    // the end is allowed.
    if ((Offset < 0 && -(Offset + 1) >= base) || (Offset > 0 && Offset > INT64_MAX - base))
        throw ECompoundFile(STG_E_INVALIDFUNCTION, "seek before the start of the stream");
    FPos = uint64_t(base + Offset);
    return FPos;
}

void TCfStream::SetSize(uint64_t NewSize)
{
    CheckUsable();
    if (!Writable(FMode))
        throw ECompoundFile(STG_E_ACCESSDENIED, "the stream is open for reading only");
    if (NewSize > kMaxStreamSize)
        throw ECompoundFile(STG_E_MEDIUMFULL, "a stream holds at most 2 GiB");
    // Shrinking cuts the data and growing zero-fills it. The position is left as it is.
    FNode->Data.resize(size_t(NewSize));
    FDoc->Dirty = true;
}

TStatInfo TCfStream::Stat()
{
    CheckUsable();
    TStatInfo s;
    // Only the name, type and size are filled in. No times are stored for streams.
    s.Name = FNode->Name;
    s.Type = etStream;
    s.Size = FNode->Data.size();
    return s;
}

std::unique_ptr<TCfStream> TCfStream::Clone()
{
    CheckUsable();
    // The clone shares the node and the document but keeps its own position. It also counts in
    // OpenCount.
    auto c = std::unique_ptr<TCfStream>(new TCfStream(FDoc, FNode, FMode));
    c->FPos = FPos;
    return c;
}

} // namespace cfb
