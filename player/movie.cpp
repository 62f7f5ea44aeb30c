/*
 * Builds a Movie from a SWF file's tags. MovieReader walks the tag list and offers each tag first
 * to readControlTag, which appends commands and labels to a TimelineBuilder frame by frame. At the
 * top level only, any other tag goes to readDefinitionTag, which stores characters in the
 * dictionary by id. A sprite's body is read back through readTimeline as a nested timeline whose
 * definitions are ignored. Damaged tags are dropped and counted in skippedTags rather than
 * stopping the read.
 */
#include "player/movie.h"

#include <algorithm>
#include <cctype>

namespace kelvorn::player {
namespace {

bool sameLabel(const std::string& a, const std::string& b) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127. Only ASCII letters
    // fold; other bytes must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

PlaceCommand readPlaceObject(SwfReader& r) {
    PlaceCommand p;
    p.characterId = r.u16();
    p.depth = r.u16();
    p.matrix = readMatrix(r);
    // A colour transform follows only when bytes remain in the tag; otherwise it stays unset.
    if (r.remaining() > 0) p.colorTransform = readColorTransform(r, false);
    return p;
}

// PlaceObject2 (version 2) and PlaceObject3 (version 3). Clip actions, which only scripts
// use, are left unread at the end.
PlaceCommand readPlaceObject23(SwfReader& r, int version) {
    PlaceCommand p;
    const uint8_t flags = r.u8();
    // Only PlaceObject3 has the second flag byte; for version 2 it is taken as zero so none of its
    // fields are read.
    const uint8_t flags3 = version >= 3 ? r.u8() : 0;
    p.depth = r.u16();
    p.move = flags & 0x01;
    // The class name is read and dropped so that the fields after it are found at the right place.
    if (flags3 & 0x08 || (flags3 & 0x10 && flags & 0x02)) r.string();  // class name
    if (flags & 0x02) p.characterId = r.u16();
    if (flags & 0x04) p.matrix = readMatrix(r);
    if (flags & 0x08) p.colorTransform = readColorTransform(r, true);
    if (flags & 0x10) p.ratio = r.u16();
    if (flags & 0x20) p.name = r.string();
    if (flags & 0x40) p.clipDepth = r.u16();
    if (flags3 & 0x01) skipFilterList(r);
    if (flags3 & 0x02) r.u8();  // blend mode
    if (flags3 & 0x04) r.u8();  // bitmap caching
    if (flags3 & 0x20) p.visible = r.u8() != 0;
    return p;
}

class TimelineBuilder {
public:
    void add(FrameCommand command) { current_.commands.push_back(std::move(command)); }
    void label(std::string name) { current_.label = std::move(name); }
    void showFrame() {
        timeline_.frames.push_back(std::move(current_));
        // Resetting after the move leaves current_ in a known empty state for the next frame.
        current_ = {};
    }
    // Commands after the last ShowFrame are never shown, as in other players.
    Timeline finish() {
        // This keeps the rule that a timeline has at least one frame. With no ShowFrame at all,
        // the pending commands become that frame; otherwise they are dropped.
        if (timeline_.frames.empty()) showFrame();
        return std::move(timeline_);
    }

private:
    Timeline timeline_;
    Frame current_;
};

class MovieReader {
public:
    MovieReader(Movie& movie, std::shared_ptr<const std::vector<uint8_t>> file) : movie_(movie), file_(std::move(file)) {}

    // Tags that may appear in any timeline, the movie's or a sprite's. False when the
    // code is not one of them.
    bool readControlTag(const SwfTag& tag, TimelineBuilder& timeline) {
        SwfReader r(tag.body);
        switch (tag.code) {
        case kTagShowFrame: timeline.showFrame(); return true;
        case kTagPlaceObject: return keep(r, timeline, readPlaceObject(r));
        case kTagPlaceObject2: return keep(r, timeline, readPlaceObject23(r, 2));
        case kTagPlaceObject3: return keep(r, timeline, readPlaceObject23(r, 3));
        // The first field, a character id, is discarded; the depth follows it.
        case kTagRemoveObject: r.u16(); return keep(r, timeline, RemoveCommand{r.u16()});
        case kTagRemoveObject2: return keep(r, timeline, RemoveCommand{r.u16()});
        case kTagDoAction: timeline.add(ActionsCommand{decodeActions(tag.body)}); return true;
        case kTagFrameLabel: {
            std::string name = r.string();
            // The label is kept only when its string was read to the end.
            if (!r.failed()) timeline.label(std::move(name));
            return true;
        }
        default: return false;
        }
    }

    void readDefinitionTag(const SwfTag& tag) {
        SwfReader r(tag.body);
        switch (tag.code) {
        case kTagSetBackgroundColor: {
            const Rgba c = readRgb(r);
            // Only the first readable background colour is kept; later ones are ignored.
            if (!r.failed() && !movie_.background) movie_.background = c;
            return;
        }
        // These tables are kept for any DefineBits tag that comes after them in the tag list.
        case kTagJpegTables: jpegTables_.assign(tag.body.begin(), tag.body.end()); return;
        case kTagTestScript: movie_.testScript.assign(tag.body.begin(), tag.body.end()); return;
        case kTagDefineButtonCxform: {
            // One colour transform for every record of a DefineButton button.
            auto it = movie_.characters.find(r.u16());
            // An id that names a character other than a Button is treated like a missing one.
            Button* button = it == movie_.characters.end() ? nullptr : std::get_if<Button>(&it->second);
            const ColorTransform transform = readColorTransform(r, false);
            if (!button || r.failed()) ++movie_.skippedTags;
            else for (ButtonRecord& record : button->records) record.colorTransform = transform;
            return;
        }
        case kTagDefineFontInfo:
        case kTagDefineFontInfo2: {
            auto it = movie_.characters.find(r.u16());
            Font* font = it == movie_.characters.end() ? nullptr : std::get_if<Font>(&it->second);
            // The copy is changed and written back only on success, so a failed read leaves the
            // stored font untouched.
            Font changed = font ? *font : Font{};
            if (font && readFontInfo(r, tag.code == kTagDefineFontInfo ? 1 : 2, changed)) *font = std::move(changed);
            else ++movie_.skippedTags;
            return;
        }
        default: break;
        }
        const uint16_t id = r.u16();
        std::optional<Character> character = readCharacter(tag, r);
        // Tags that define no character return here and are not counted as skipped.
        if (!character) return;
        if (r.failed()) {
            ++movie_.skippedTags;
            return;
        }
        // A later definition with the same id replaces the earlier one.
        movie_.characters.insert_or_assign(id, std::move(*character));
    }

    Timeline readTimeline(Bytes data, bool topLevel) {
        TimelineBuilder timeline;
        const TagList list = readTags(data);
        if (topLevel) {
            movie_.truncated = list.truncated;
            // The reserve happens only at the top level, since nested timelines add no characters.
            movie_.characters.reserve(list.tags.size());  // at most one character a tag
        }
        for (const SwfTag& tag : list.tags) {
            if (readControlTag(tag, timeline)) continue;
            // Sprites hold only control tags; a definition inside one is skipped.
            if (topLevel) readDefinitionTag(tag);
        }
        return timeline.finish();
    }

private:
    template <class Command>
    bool keep(SwfReader& r, TimelineBuilder& timeline, Command command) {
        // Returning true in both cases marks the tag as handled, so a damaged control tag is
        // counted and dropped rather than read as a definition.
        if (r.failed()) ++movie_.skippedTags;
        else timeline.add(std::move(command));
        return true;
    }

    template <class T, class Read>
    static std::optional<Character> make(SwfReader& r, Read read) {
        T value;
        // A value is always returned, even when reading fails. Failing the reader makes
        // readDefinitionTag count the tag and drop the character.
        if (!read(value)) r.fail();
        return Character(std::move(value));
    }

    // nullopt for a tag that defines no character; a failed reader for a damaged one.
    std::optional<Character> readCharacter(const SwfTag& tag, SwfReader& r) {
        switch (tag.code) {
        case kTagDefineShape: return make<Shape>(r, [&](Shape& s) { return readShape(r, 1, file_, s); });
        case kTagDefineShape2: return make<Shape>(r, [&](Shape& s) { return readShape(r, 2, file_, s); });
        case kTagDefineShape3: return make<Shape>(r, [&](Shape& s) { return readShape(r, 3, file_, s); });
        case kTagDefineShape4: return make<Shape>(r, [&](Shape& s) { return readShape(r, 4, file_, s); });
        case kTagDefineMorphShape: return make<MorphShape>(r, [&](MorphShape& m) { return readMorphShape(r, 1, m); });
        case kTagDefineMorphShape2: return make<MorphShape>(r, [&](MorphShape& m) { return readMorphShape(r, 2, m); });
        case kTagDefineBits: return make<Bitmap>(r, [&](Bitmap& b) { return readDefineBits(r, jpegTables_, b); });
        case kTagDefineBitsJpeg2: return make<Bitmap>(r, [&](Bitmap& b) { return readDefineBitsJpeg(r, 2, b); });
        case kTagDefineBitsJpeg3: return make<Bitmap>(r, [&](Bitmap& b) { return readDefineBitsJpeg(r, 3, b); });
        case kTagDefineBitsJpeg4: return make<Bitmap>(r, [&](Bitmap& b) { return readDefineBitsJpeg(r, 4, b); });
        case kTagDefineBitsLossless: return make<Bitmap>(r, [&](Bitmap& b) { return readDefineBitsLossless(r, 1, b); });
        case kTagDefineBitsLossless2: return make<Bitmap>(r, [&](Bitmap& b) { return readDefineBitsLossless(r, 2, b); });
        case kTagDefineFont: return make<Font>(r, [&](Font& f) { return readFont(r, 1, f); });
        case kTagDefineFont2: return make<Font>(r, [&](Font& f) { return readFont(r, 2, f); });
        case kTagDefineFont3: return make<Font>(r, [&](Font& f) { return readFont(r, 3, f); });
        case kTagDefineText: return make<StaticText>(r, [&](StaticText& t) { return readStaticText(r, 1, t); });
        case kTagDefineText2: return make<StaticText>(r, [&](StaticText& t) { return readStaticText(r, 2, t); });
        case kTagDefineEditText: return make<EditText>(r, [&](EditText& t) { return readEditText(r, t); });
        case kTagDefineButton: return make<Button>(r, [&](Button& b) { return readButton(r, 1, b); });
        case kTagDefineButton2: return make<Button>(r, [&](Button& b) { return readButton(r, 2, b); });
        case kTagDefineSprite:
            return make<Sprite>(r, [&](Sprite& s) {
                r.u16();  // frame count: the ShowFrame tags decide
                if (r.failed()) return false;
                // With topLevel false, the nested read leaves the movie's truncated flag and its
                // dictionary as they are.
                s.timeline = readTimeline(r.rest(), false);
                return true;
            });
        default: return std::nullopt;  // unknown or not drawn: skipped
        }
    }

    Movie& movie_;
    // Passed to readShape so that shapes can keep referring to their record bytes after reading.
    std::shared_ptr<const std::vector<uint8_t>> file_;  // shapes keep their records in it
    std::vector<uint8_t> jpegTables_;
};

}  // namespace

std::optional<int> Timeline::frameOfLabel(const std::string& label) const {
    for (size_t i = 0; i < frames.size(); ++i)
        if (!frames[i].label.empty() && sameLabel(frames[i].label, label)) return static_cast<int>(i);
    return std::nullopt;
}

namespace {
std::optional<Movie> readFile(const std::optional<SwfFile>& file) {
    // An empty optional means SwfFile::open failed and has already given its reason through the
    // error pointer.
    if (!file) return std::nullopt;
    Movie movie;
    movie.header = file->header();
    MovieReader reader(movie, file->data());
    movie.timeline = reader.readTimeline(file->body(), true);
    return movie;
}
}  // namespace

std::optional<Movie> Movie::read(Bytes bytes, std::string* error) { return readFile(SwfFile::open(bytes, error)); }

// This overload hands the vector to SwfFile::open by move.
std::optional<Movie> Movie::read(std::vector<uint8_t>&& bytes, std::string* error) {
    return readFile(SwfFile::open(std::move(bytes), error));
}

}  // namespace kelvorn::player
