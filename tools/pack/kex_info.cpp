/*
 * Reads a DLL's export directory for its recorded file name and for the space-separated class list
 * it exports as text, then splits that list into names.
 */
#include "tools/pack/kex_info.h"

#include "tools/pack/pe_file.h"

namespace kelvorn::pack {

std::optional<KexInfo> describeKex(const std::vector<std::uint8_t>& bytes) {
    try {
        const PeFile file(bytes);
        if (!file.isDll()) return std::nullopt;
        KexInfo info;
        info.libraryName = file.exportedFileName();
        const std::string classes = file.exportedText("KelvornModuleClasses");
        std::size_t start = 0;
        // Runs of spaces are skipped, so " a  b " gives "a" and "b"; the last name ends at npos,
        // which also ends the loop.
        while ((start = classes.find_first_not_of(' ', start)) != std::string::npos) {
            const std::size_t end = classes.find(' ', start);
            info.classes.push_back(classes.substr(start, end - start));
            start = end;
        }
        return info;
    } catch (const FormatError&) {
        return std::nullopt;  // bytes the tool cannot read as a DLL: nothing to name
    }
}

}  // namespace kelvorn::pack
