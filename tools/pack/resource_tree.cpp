/*
 * Converts between a resource section's bytes and ResourceTree's three-level map of type, name and
 * language. TreeReader decodes directories, length-prefixed UTF-16 names and data entries, and
 * turns the image RVAs of the data into offsets by subtracting the section's RVA.
 * ResourceTree::read walks it depth-first and copies each datum out. TreeWriter computes the whole
 * fixed layout first, then fills the root, type and name directories breadth-first and appends
 * each datum after that fixed part. put, remove, find and names edit and query the map between a
 * read and a write.
 */
#include "tools/pack/resource_tree.h"

#include <vector>

namespace kelvorn::pack {
namespace {

// High bit of an entry's target: set when the low 31 bits are the offset of another directory,
// clear when they are the offset of a data entry.
constexpr std::uint32_t kSubdirectory = 0x80000000u;
// High bit of an entry's name field: set when the low 31 bits are the offset of a length-prefixed
// UTF-16 name, clear when the low 16 bits are a number.
constexpr std::uint32_t kNameIsString = 0x80000000u;
// Directory header size; the named-entry count sits at +12, the numbered-entry count at +14, and
// the entries follow directly.
constexpr std::size_t kDirectorySize = 16;
constexpr std::size_t kEntrySize = 8;
// A data entry holds the datum's RVA, its size, its code page and a reserved word.
constexpr std::size_t kDataEntrySize = 16;

class TreeReader {
public:
    // `rva` is where the image maps the section, needed to turn the RVAs in data entries into
    // offsets into `section`.
    TreeReader(std::span<const std::uint8_t> section, std::uint32_t rva) : section_(section), rva_(rva) {}

    // Calls `visit(id, offsetOfTarget, isDirectory)` for each entry of the directory at `at`.
    template <typename Visit>
    void entries(std::size_t at, Visit visit) const {
        // Named and numbered entries form one run, so the two counts together give its length.
        const std::size_t count = std::size_t{readU16(section_, at + 12)} + readU16(section_, at + 14);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = at + kDirectorySize + i * kEntrySize;
            const std::uint32_t name = readU32(section_, entry);
            const std::uint32_t target = readU32(section_, entry + 4);
            visit(id(name), target & ~kSubdirectory, (target & kSubdirectory) != 0);
        }
    }

    ResourceData data(std::size_t at) const {
        const std::uint32_t rva = readU32(section_, at);
        const std::uint32_t size = readU32(section_, at + 4);
        // Data RVAs are image-relative, so a section at 0x3000 with a datum at 0x3058 gives offset
        // 0x58; an RVA below the section's would wrap on subtraction and is refused.
        if (rva < rva_) throw FormatError("resource data outside the resource section");
        const auto bytes = slice(section_, rva - rva_, size);
        return {Bytes(bytes.begin(), bytes.end()), readU32(section_, at + 8)};
    }

private:
    ResourceId id(std::uint32_t name) const {
        // A number is kept as its low 16 bits.
        if (!(name & kNameIsString)) return ResourceId::of(static_cast<std::uint16_t>(name));
        const std::size_t at = name & ~kNameIsString;
        const std::size_t length = readU16(section_, at);
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(readU16(section_, at + 2 + 2 * i)));
        // ResourceId tells names from numbers only by a non-empty name, so an empty name would
        // read back as number 0.
        if (text.empty()) throw FormatError("empty resource name");
        return ResourceId::named(std::move(text));
    }

    std::span<const std::uint8_t> section_;
    std::uint32_t rva_;
};

// Directory tables first, then the names, the data entries and the data, each datum on
// an 8-byte boundary.
class TreeWriter {
public:
    explicit TreeWriter(std::uint32_t rva) : rva_(rva) {}

    Bytes write(const std::map<ResourceId, ResourceTree::Names>& types) {
        // Where each directory, name and data entry goes, before anything is written.
        std::size_t directories = kDirectorySize + types.size() * kEntrySize;
        std::size_t dataEntries = 0;
        for (const auto& [type, names] : types) {
            directories += kDirectorySize + names.size() * kEntrySize;
            for (const auto& [name, languages] : names) {
                directories += kDirectorySize + languages.size() * kEntrySize;
                dataEntries += languages.size();
            }
        }
        stringsAt_ = directories;
        std::size_t stringsSize = 0;
        // Counts every occurrence while name() stores each text once, so this is an upper bound
        // and any unused tail stays zero.
        forEachId(types, [&](const ResourceId& id) {
            if (id.isName()) stringsSize += 2 + 2 * id.name.size();
        });
        // With one numbered type, name and language, directories take 3 × (16 + 8) = 72 bytes,
        // strings none, data entries start at 72 and the data at alignUp(72 + 16, 8) = 88.
        dataEntriesAt_ = alignUp(stringsAt_ + stringsSize, 4);
        dataAt_ = alignUp(dataEntriesAt_ + dataEntries * kDataEntrySize, 8);

        // Directories, strings and data entries are all written in place into this zeroed prefix;
        // only the data is appended past it.
        out_.assign(dataAt_, 0);
        // Offsets are handed out breadth-first: the type directories follow the root, then all
        // name directories, then all language directories.
        std::size_t nextDirectory = kDirectorySize + types.size() * kEntrySize;
        std::vector<std::size_t> typeDirectories;
        directory(0, types, [&](const ResourceTree::Names& names) {
            const std::size_t at = nextDirectory;
            nextDirectory += kDirectorySize + names.size() * kEntrySize;
            typeDirectories.push_back(at);
            return kSubdirectory | static_cast<std::uint32_t>(at);
        });
        // `typeDirectories` was filled in the same map order as this loop, so its t-th offset is
        // this type's directory.
        std::size_t t = 0;
        for (const auto& [type, names] : types) {
            directory(typeDirectories[t++], names, [&](const ResourceTree::Languages& languages) {
                const std::size_t at = nextDirectory;
                nextDirectory += kDirectorySize + languages.size() * kEntrySize;
                // Language directories are filled only after every name directory has its offset;
                // the stored pointers point into `types`, which stays unchanged for the whole
                // write.
                languageDirectories_.push_back({at, &languages});
                return kSubdirectory | static_cast<std::uint32_t>(at);
            });
        }
        for (const auto& [at, languages] : languageDirectories_) {
            std::map<ResourceId, const ResourceData*> byLanguage;
            // Language keys become numbered ResourceIds so directory() can treat this level like
            // the other two.
            for (const auto& [language, data] : *languages) byLanguage[ResourceId::of(language)] = &data;
            directory(at, byLanguage, [&](const ResourceData* data) { return static_cast<std::uint32_t>(dataEntry(*data)); });
        }
        return std::move(out_);
    }

private:
    template <typename Map, typename Target>
    void directory(std::size_t at, const Map& entries, Target target) {
        // The map's order puts named ids before numbered ones, so the first `named` entries are
        // exactly the named ones, matching the two counts in the header.
        std::uint16_t named = 0;
        for (const auto& entry : entries) named += entry.first.isName() ? 1 : 0;
        writeU16(out_, at + 12, named);
        writeU16(out_, at + 14, static_cast<std::uint16_t>(entries.size() - named));
        std::size_t entry = at + kDirectorySize;
        for (const auto& [id, value] : entries) {
            // A named id is written as kNameIsString plus its string's offset; a numbered id is
            // written as its number.
            writeU32(out_, entry, id.isName() ? kNameIsString | static_cast<std::uint32_t>(name(id.name)) : id.number);
            writeU32(out_, entry + 4, target(value));
            entry += kEntrySize;
        }
    }

    // Writes each distinct text once, as its UTF-16 length followed by its code units, and returns
    // the earlier offset for a repeated text.
    std::size_t name(const std::u16string& text) {
        const auto known = names_.find(text);
        if (known != names_.end()) return known->second;
        const std::size_t at = stringsAt_;
        writeU16(out_, at, static_cast<std::uint16_t>(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i) writeU16(out_, at + 2 + 2 * i, text[i]);
        stringsAt_ += 2 + 2 * text.size();
        names_[text] = at;
        return at;
    }

    // Takes the next data entry slot, pads the growing output to an 8-byte boundary, records the
    // datum's RVA as section RVA plus that offset, then appends the bytes.
    std::size_t dataEntry(const ResourceData& data) {
        const std::size_t entry = dataEntriesAt_;
        dataEntriesAt_ += kDataEntrySize;
        padTo(out_, 8);
        writeU32(out_, entry, rva_ + static_cast<std::uint32_t>(out_.size()));
        writeU32(out_, entry + 4, static_cast<std::uint32_t>(data.bytes.size()));
        writeU32(out_, entry + 8, data.codePage);
        out_.insert(out_.end(), data.bytes.begin(), data.bytes.end());
        return entry;
    }

    // Visits every type and name id; languages are skipped because they are always numbers and
    // need no string.
    template <typename Visit>
    static void forEachId(const std::map<ResourceId, ResourceTree::Names>& types, Visit visit) {
        for (const auto& [type, names] : types) {
            visit(type);
            for (const auto& [name, languages] : names) visit(name);
        }
    }

    std::uint32_t rva_;
    Bytes out_;
    std::size_t stringsAt_ = 0;
    std::size_t dataEntriesAt_ = 0;
    std::size_t dataAt_ = 0;
    std::map<std::u16string, std::size_t> names_;
    std::vector<std::pair<std::size_t, const ResourceTree::Languages*>> languageDirectories_;
};

}  // namespace

ResourceTree ResourceTree::read(std::span<const std::uint8_t> section, std::uint32_t sectionRva) {
    const TreeReader reader(section, sectionRva);
    ResourceTree tree;
    // A sound tree gives each datum its own bytes; directories that point back at each
    // other or share data would otherwise make a small file expand without bound.
    std::size_t copied = 0;
    // Types and names must point at directories; only the third level may hold data.
    auto needDirectory = [](bool isDirectory) {
        if (!isDirectory) throw FormatError("resource tree is not three levels deep");
    };
    reader.entries(0, [&](const ResourceId& type, std::size_t typeAt, bool typeIsDirectory) {
        needDirectory(typeIsDirectory);
        reader.entries(typeAt, [&](const ResourceId& name, std::size_t nameAt, bool nameIsDirectory) {
            needDirectory(nameIsDirectory);
            reader.entries(nameAt, [&](const ResourceId& language, std::size_t dataAt, bool isDirectory) {
                // A named language has no place in Languages, which is keyed by number.
                if (isDirectory || language.isName()) throw FormatError("resource tree is not three levels deep");
                ResourceData data = reader.data(dataAt);
                copied += data.bytes.size() + kDataEntrySize;
                // For a 100-byte section whose three language entries all point at one 20-byte
                // datum, `copied` reaches 3 × 36 = 108 on the third and throws.
                if (copied > section.size()) throw FormatError("resource entries overlap");
                // A repeated id overwrites the entry read before it.
                tree.types_[type][name][language.number] = std::move(data);
            });
        });
    });
    return tree;
}

// A fresh writer on each call, since its offsets, name cache and directory list serve one pass
// only.
Bytes ResourceTree::write(std::uint32_t sectionRva) const { return TreeWriter(sectionRva).write(types_); }

void ResourceTree::put(const ResourceId& type, const ResourceId& name, std::uint16_t language, Bytes bytes) {
    Languages& languages = types_[type][name];
    // Clearing first leaves exactly one language, so find() returns this datum afterwards.
    languages.clear();
    languages[language] = ResourceData{std::move(bytes), 0};
}

void ResourceTree::remove(const ResourceId& type, const ResourceId& name) {
    const auto found = types_.find(type);
    if (found == types_.end()) return;
    found->second.erase(name);
    // A type with no names left is dropped, so write() emits no empty directory for it.
    if (found->second.empty()) types_.erase(found);
}

const ResourceData* ResourceTree::find(const ResourceId& type, const ResourceId& name) const {
    const Names* all = names(type);
    if (!all) return nullptr;
    const auto found = all->find(name);
    // Languages are ordered by number, so this is the lowest language id; a name with an empty
    // language map counts as absent.
    return found == all->end() || found->second.empty() ? nullptr : &found->second.begin()->second;
}

const ResourceTree::Names* ResourceTree::names(const ResourceId& type) const {
    const auto found = types_.find(type);
    // Points into the tree, so it stays valid until that type is removed.
    return found == types_.end() ? nullptr : &found->second;
}

}  // namespace kelvorn::pack
