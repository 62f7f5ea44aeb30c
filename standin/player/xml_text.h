// Text content as the player reads it out of the XML it is handed (a return value, a
// CallFunction request): the five predefined entities decoded in one pass, so that an
// escaped entity ("&amp;lt;") gives back its literal text and is never decoded twice.
#pragma once

#include <string>
#include <string_view>

namespace kelvorn::standin {

template <class Char>
std::basic_string<Char> xmlDecoded(std::basic_string_view<Char> text) {
    struct Entity { const char* name; Char character; };
    static constexpr Entity entities[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
    auto startsWith = [&](std::size_t at, const char* name) {
        for (std::size_t i = 0; name[i]; ++i, ++at)
            if (at >= text.size() || text[at] != static_cast<Char>(name[i])) return false;
        return true;
    };
    std::basic_string<Char> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] != '&') continue;
        for (const Entity& entity : entities) {
            if (!startsWith(i + 1, entity.name)) continue;
            out.back() = entity.character;
            i += std::char_traits<char>::length(entity.name);
            break;
        }
    }
    return out;
}

}  // namespace kelvorn::standin
