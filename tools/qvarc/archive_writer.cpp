// Writing QVA archives from a tree in memory: names, file entries and folder
// records laid out breadth first, members packed where that pays, and the
// whole image scrambled with the key.
#include "archive_writer.h"

#include <cstring>

#include "file/archive_format.h"

namespace qvarc {

namespace qva = qv::qva;

namespace {

// One per node, root included, in table order. dataOffset is relative to the start of the data
// area, and packedSize stays kStored unless the member was packed.
struct Entry {
    const Node* node;
    uint32_t nameOffset;
    // For folders, the index of its Folder in the folder list. The root's is the initial 0.
    uint32_t record;  // a folder's directory record
    uint32_t dataOffset;
    uint32_t packedSize;
};

// One per folder node. firstEntry and count name the run of its children in the entry list, and
// parent is an index in the folder list.
struct Folder {
    const Node* node;
    uint32_t ownEntry;  // index in the entry list
    uint32_t parent;    // record index, or none
    uint32_t firstEntry;
    uint32_t count;
};

// Every offset and size goes into a 32-bit field, so all of them must fit in this.
constexpr uint64_t kMaxOffset = 0xFFFFFFFFull;

}  // namespace

bool WriteArchive(const Node& root, const WriteOptions& options, std::vector<uint8_t>& out, std::string& error) {
    const uint16_t version = options.version;
    const size_t entrySize = qva::EntrySize(version);

    // Entries breadth first: the root's own entry, then each folder's
    // children in a run, folder after folder in the order they were met.
    std::vector<Entry> entries{{&root, 0, 0, 0, qva::kStored}};
    std::vector<Folder> folders{{&root, 0, qva::kNoParent, 0, 0}};
    // The folder list doubles as a breadth-first queue: it grows while it is walked, so the loop
    // rereads its size and indexes it. Example: a root holding folder A and file b, with c in A,
    // gives entries root, A, b, c. Root's run is first 1, count 2, and A's is own entry 1, parent
    // 0, first 3, count 1.
    for (size_t i = 0; i < folders.size(); ++i) {
        folders[i].firstEntry = uint32_t(entries.size());
        folders[i].count = uint32_t(folders[i].node->children.size());
        for (const Node& child : folders[i].node->children) {
            Entry e{&child, 0, 0, 0, qva::kStored};
            if (child.folder) {
                e.record = uint32_t(folders.size());
                folders.push_back({&child, uint32_t(entries.size()), uint32_t(i), 0, 0});
            }
            entries.push_back(e);
        }
    }

    // Names.
    std::vector<uint8_t> names;
    // Name entries are packed end to end, each sized by NameEntrySize of its length in units. The
    // offset is taken before the buffer grows.
    for (Entry& e : entries) {
        const std::string& name = e.node->name;
        e.nameOffset = uint32_t(names.size());
        names.resize(names.size() + qva::NameEntrySize(qva::NameUnits(name.size())));
        qva::WriteNameEntry(name.data(), name.size(), names.data() + e.nameOffset);
    }

    // Table offsets are relative to the block that follows the header: names at 0, then file
    // entries, then folder records. dataOffset is absolute.
    const uint64_t fileTableOffset = names.size();
    const uint64_t dirTableOffset = fileTableOffset + entries.size() * entrySize;
    const uint64_t tableSize = dirTableOffset + folders.size() * qva::kDirRecordSize;
    const uint64_t dataOffset = qva::kHeaderSize + tableSize;
    // Checked before any data is packed, so an oversized tree fails early. out is untouched on
    // every failure.
    if (dataOffset > kMaxOffset) {
        error = "the tables of the archive would pass 4 GiB";
        return false;
    }

    // Data: each file packed when that makes it smaller, else stored.
    size_t fileCount = 0, done = 0;
    for (const Entry& e : entries) fileCount += e.node->folder ? 0 : 1;
    std::vector<uint8_t> data, packed, workspace;
    const qva::Limits limits;
    for (Entry& e : entries) {
        if (e.node->folder) continue;
        const std::vector<uint8_t>& raw = e.node->data;
        if (raw.size() > kMaxOffset) {
            error = "a file is larger than 4 GiB";
            return false;
        }
        e.dataOffset = uint32_t(data.size());
        bool stored = true;
        // Packing is tried only for versions 2 and up, for non-empty members within the readers'
        // size limit. The result is kept only when strictly smaller, so a member that does not
        // shrink is stored with packedSize left at kStored.
        if (!options.store && version >= 2 && !raw.empty() && raw.size() <= limits.maxMemberSize) {
            packed.resize(qva::EncodeBound(raw.size()));
            workspace.resize(qva::EncodeWorkspaceSize(raw.size()));
            const size_t n = qva::Encode(raw.data(), raw.size(), packed.data(), workspace.data());
            if (n < raw.size()) {
                data.insert(data.end(), packed.begin(), packed.begin() + n);
                e.packedSize = uint32_t(n);
                stored = false;
            }
        }
        if (stored) data.insert(data.end(), raw.begin(), raw.end());
        // Checked after each member, because each later dataOffset must still fit in 32 bits.
        if (dataOffset + data.size() > kMaxOffset) {
            error = "the archive would pass 4 GiB";
            return false;
        }
        if (options.progress) options.progress(++done, fileCount);
    }

    // The image.
    out.assign(dataOffset + data.size(), 0);
    qva::Header header{version, uint32_t(tableSize), uint32_t(dataOffset), uint32_t(qva::kHeaderSize),
                       uint32_t(fileTableOffset), uint32_t(dirTableOffset)};
    qva::WriteHeader(header, out.data());
    uint8_t* block = out.data() + qva::kHeaderSize;
    std::memcpy(block, names.data(), names.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        uint8_t* p = block + fileTableOffset + i * entrySize;
        qva::Store32(p, e.nameOffset);
        qva::Store32(p + 4, e.node->folder ? qva::kFolderAttribute : qva::kFileAttribute);
        qva::Store64(p + 8, e.node->created);
        qva::Store64(p + 16, e.node->accessed);
        qva::Store64(p + 24, e.node->written);
        // For a folder, this field holds the byte offset of its record in the folder table. For a
        // file, it holds the offset in the data area. The next field holds the unpacked size.
        qva::Store32(p + 32, e.node->folder ? e.record * uint32_t(qva::kDirRecordSize) : e.dataOffset);
        qva::Store32(p + 36, e.node->folder ? 0 : uint32_t(e.node->data.size()));
        // Entries of a version shorter than kEntrySize have no packed-size field.
        if (entrySize >= qva::kEntrySize) qva::Store32(p + 40, e.packedSize);
    }
    for (size_t i = 0; i < folders.size(); ++i) {
        const Folder& f = folders[i];
        uint8_t* p = block + dirTableOffset + i * qva::kDirRecordSize;
        // Records hold byte offsets into the tables, not indexes. Only the root's parent stays as
        // kNoParent, unscaled.
        qva::Store32(p, f.ownEntry * uint32_t(entrySize));
        qva::Store32(p + 4, f.parent == qva::kNoParent ? qva::kNoParent : f.parent * uint32_t(qva::kDirRecordSize));
        qva::Store32(p + 8, f.count);
        qva::Store32(p + 12, f.firstEntry * uint32_t(entrySize));
    }
    if (!data.empty()) std::memcpy(out.data() + dataOffset, data.data(), data.size());

    uint8_t key[qva::kKeySize];
    if (options.rawKey) {
        std::memcpy(key, options.rawKey, sizeof key);
    } else {
        qva::MakeKey(options.keyString.empty() ? nullptr : options.keyString.c_str(), key);
    }
    // The scrambling runs over the whole image, header included, after every field is in place, so
    // nothing may be written into out after this call.
    qva::Scramble(out.data(), out.size(), 0, key);
    return true;
}

}  // namespace qvarc
