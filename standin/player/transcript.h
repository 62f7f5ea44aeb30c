// The stand-in's transcript: one line per event, appended to the file named by
// KELVORN_TRANSCRIPT. The file is opened and closed for every line so that a line is
// complete even when the process dies right after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvorn::standin {

std::string toUtf8(const wchar_t* text, int length = -1);
std::wstring fromUtf8(const std::string& text);
// `text` as UTF-16 in `out`, whose buffer is reused.
void fromUtf8Into(std::string_view text, std::wstring& out);

// The transcript file as KELVORN_TRANSCRIPT names it when looked up. Looking it up is not
// free under every system (the environment is searched name by name), so a caller that
// writes many lines in a burst looks it up once and writes through this.
class Transcript {
public:
    static Transcript current();
    bool on() const { return !path_.empty(); }
    // Appends "instance<TAB>field<TAB>field..." with tab, CR, LF and backslash escaped.
    void write(int instance, const std::vector<std::string>& fields) const;

private:
    std::wstring path_;
};

// Writes one line to the transcript file named now.
void writeTranscript(int instance, const std::vector<std::string>& fields);

}  // namespace kelvorn::standin
