/*
 * Blends premultiplied rasters onto a clipped pixel target, fills rectangles of it, and keeps the
 * cache of drawn rasters. blendOver trims the raster to the target and its clip, then passes each
 * row to a row blender chosen on first use: SSE2, four pixels at a time, or scalar. On a miss,
 * find records the key and its character to judge whether an entry is worth adding. add and store
 * count the pixels held, and endFrame advances the clock that stamps lastUse, evicting the oldest
 * entries when over budget.
 */
#include "standin/player/raster_cache.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace kelvorn::standin {

namespace {

// dst * (255 - alpha) / 255 on two channels at once (0x00FF00FF lanes), rounded.
inline uint32_t scaleLanes(uint32_t lanes, uint32_t factor) {
    // Adding 128 and then x >> 8 before the final shift gives v * f / 255 rounded: v = 255, f =
    // 255 gives x = 65153 and (65153 + 254) >> 8 = 255. Each lane stays below 65536, so the two
    // lanes never carry into each other.
    uint32_t x = lanes * factor + 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Premultiplied source over destination.
inline uint32_t over(uint32_t src, uint32_t dst) {
    const uint32_t alpha = src >> 24;
    if (alpha == 255) return src;
    if (alpha == 0) return dst;
    const uint32_t rest = 255 - alpha;
    // Src is added without saturation, so no channel overflows while src's colour channels do not
    // exceed its alpha.
    return src + (scaleLanes(dst & 0x00FF00FFu, rest) | scaleLanes((dst >> 8) & 0x00FF00FFu, rest) << 8);
}

void blendRow(const uint32_t* from, uint32_t* to, int count) {
    for (int i = 0; i < count; ++i) to[i] = over(from[i], to[i]);
}

// The same four pixels at a time, with the same rounding. Every processor that runs the
// system's supported versions has SSE2; the build targets older ones, so it is asked.
// Two pixels in 16-bit lanes: dst * (255 - the source's alpha) / 255, rounded.
__attribute__((target("sse2"))) inline __m128i scaledUnder(__m128i dst, __m128i src) {
    // Copies each pixel's alpha word into all four of its 16-bit lanes, so alpha is scaled too, as
    // in the scalar path.
    __m128i alpha = _mm_shufflelo_epi16(src, _MM_SHUFFLE(3, 3, 3, 3));
    alpha = _mm_shufflehi_epi16(alpha, _MM_SHUFFLE(3, 3, 3, 3));
    // 255 * 255 + 128 fits in an unsigned 16-bit lane, and the logical shifts below read it as
    // unsigned.
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(dst, _mm_sub_epi16(_mm_set1_epi16(255), alpha)), _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

__attribute__((target("sse2"))) void blendRowSse2(const uint32_t* from, uint32_t* to, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i alpha = _mm_and_si128(src, alphaBytes);
        // A mask of 0xFFFF means all four alpha compares matched.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;  // all transparent
        __m128i* out = reinterpret_cast<__m128i*>(to + i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaBytes)) == 0xFFFF) {  // all opaque
            _mm_storeu_si128(out, src);
            continue;
        }
        const __m128i dst = _mm_loadu_si128(out);
        const __m128i low = scaledUnder(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi8(src, zero));
        const __m128i high = scaledUnder(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi8(src, zero));
        // The byte add wraps rather than saturates, matching the scalar sum.
        _mm_storeu_si128(out, _mm_add_epi8(src, _mm_packus_epi16(low, high)));
    }
    // The last zero to three pixels take the scalar path.
    blendRow(from + i, to + i, count - i);
}

using RowBlend = void (*)(const uint32_t*, uint32_t*, int);

RowBlend chooseRowBlend() {
    // Fills in the processor data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") ? blendRowSse2 : blendRow;
}

template <class T>
void mix(size_t& seed, const T& value) {
    size_t h = 0;
    std::memcpy(&h, &value, std::min(sizeof h, sizeof value));
    seed ^= h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

void blendOver(const Raster& src, int x, int y, const PixelTarget& target) {
    // Where the raster misses the clip, right - left is zero or negative and the row blends do
    // nothing.
    const int left = std::max<int>({x, target.clip.left, 0});
    const int top = std::max<int>({y, target.clip.top, 0});
    const int right = std::min<int>({x + src.width, target.clip.right, target.width});
    const int bottom = std::min<int>({y + src.height, target.clip.bottom, target.height});
    // A function-local static, so the check runs once per process.
    static const RowBlend rowBlend = chooseRowBlend();
    for (int row = top; row < bottom; ++row) {
        // Left >= x and top >= y, so both source offsets are non-negative.
        const uint32_t* from = src.pixels.data() + size_t(row - y) * src.width + (left - x);
        uint32_t* to = target.bits + size_t(row) * target.width + left;
        rowBlend(from, to, right - left);
    }
}

void fillPixels(const PixelTarget& target, const RECT& area, uint32_t color) {
    const int left = std::max<int>({area.left, target.clip.left, 0});
    const int top = std::max<int>({area.top, target.clip.top, 0});
    const int right = std::min<int>({area.right, target.clip.right, target.width});
    const int bottom = std::min<int>({area.bottom, target.clip.bottom, target.height});
    // Testing left < right keeps fill_n from getting a negative count.
    for (int row = top; row < bottom && left < right; ++row)
        std::fill_n(target.bits + size_t(row) * target.width + left, right - left, color);
}

size_t RasterCache::KeyHash::operator()(const Key& k) const {
    size_t seed = k.character;
    mix(seed, k.a), mix(seed, k.b), mix(seed, k.c), mix(seed, k.d);
    for (int i = 0; i < 4; ++i) mix(seed, k.colorTransform.multiply[i]), mix(seed, k.colorTransform.add[i]);
    return seed;
}

namespace {

size_t pixelsOf(const RasterCache::Entry& entry) {
    size_t count = entry.larger.pixels.size();
    for (const Raster& r : entry.placed) count += r.pixels.size();
    return count;
}

}  // namespace

RasterCache::Entry* RasterCache::find(const Key& key, bool& worthKeeping) {
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        // A hit refreshes lastUse and leaves worthKeeping unchanged, since it is set only on a
        // miss.
        found->second.lastUse = clock_;
        return &found->second;
    }
    // The set of first sightings is forgotten when it grows: it only has to span a frame.
    if (seen_.size() > 4096) seen_.clear();
    // insert's second is false when the key was already present. A key met for the first time
    // under an already-seen character is not worth keeping, and the same key met again is.
    const bool seenThisWay = !seen_.insert(key).second;
    const bool characterIsNew = charactersSeen_.insert(key.character).second;
    worthKeeping = seenThisWay || characterIsNew;
    return nullptr;
}

RasterCache::Entry& RasterCache::add(const Key& key) {
    Entry& entry = entries_[key];
    entry.lastUse = clock_;
    return entry;
}

void RasterCache::store(Raster& place, Raster raster) {
    // Swaps the old occupant's pixel count for the new one.
    pixels_ = pixels_ - place.pixels.size() + raster.pixels.size();
    place = std::move(raster);
}

void RasterCache::endFrame() {
    ++clock_;
    if (pixels_ <= kBudgetPixels) return;
    std::vector<std::pair<uint64_t, const Key*>> byAge;
    for (const auto& [key, entry] : entries_) byAge.push_back({entry.lastUse, &key});
    // Oldest first; entries stamped in the same frame come in any order.
    std::sort(byAge.begin(), byAge.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<Key> victims;
    size_t left = pixels_;
    for (const auto& [age, key] : byAge) {
        // Evicts down to three quarters of the budget (6,291,456 of 8,388,608 pixels), leaving
        // headroom before the next eviction.
        if (left <= kBudgetPixels * 3 / 4) break;
        left -= pixelsOf(entries_.at(*key));
        victims.push_back(*key);
    }
    // Erased only after the loop, because byAge points at keys inside entries_.
    for (const Key& key : victims) entries_.erase(key);
    pixels_ = left;
}

void RasterCache::clear() {
    // clock_ is kept, so it keeps counting across a clear.
    entries_.clear();
    seen_.clear();
    charactersSeen_.clear();
    pixels_ = 0;
}

}  // namespace kelvorn::standin
