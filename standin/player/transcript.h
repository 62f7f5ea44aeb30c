// The stand-in's transcript: one line per event, appended to the file named by
// KELVORN_TRANSCRIPT. The file is opened and closed for every line so that a line is
// complete even when the process dies right after it.
#pragma once

#include <string>
#include <vector>

namespace kelvorn::standin {

std::string toUtf8(const wchar_t* text, int length = -1);
std::wstring fromUtf8(const std::string& text);

// Appends "instance<TAB>field<TAB>field..." with tab, CR, LF and backslash escaped.
void writeTranscript(int instance, const std::vector<std::string>& fields);

}  // namespace kelvorn::standin
