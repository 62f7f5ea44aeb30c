// kelvorn-asc: compiles ActionScript 2 sources into a one-frame SWF movie.
//
//   kelvorn-asc -o OUT.swf [options] SOURCE.as [SOURCE.as ...]
//
// Each source becomes one frame script (DoAction), in the order given; with
// --test-script the sources may be left out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/asc/compiler.h"

namespace {

using kelvorn::asc::Diagnostic;

void usage() {
    std::cerr <<
        "usage: kelvorn-asc -o OUT.swf [options] SOURCE.as [SOURCE.as ...]\n"
        "       kelvorn-asc -o OUT.swf [options] --test-script FILE\n"
        "  --swf-version N        SWF version (default 8)\n"
        "  --size WxH             stage size in pixels (default 550x400)\n"
        "  --fps N                frame rate (default 12)\n"
        "  --background RRGGBB    background colour (default FFFFFF)\n"
        "  --script-limits R,T    maximum recursion and script time-out (default 2000,65535)\n"
        "  --no-script-limits     leave out the script-limits tag\n"
        "  --no-shape             leave out the placeholder shape\n"
        "  --test-script FILE     add FILE as the stand-in player's test script (tag 1000)\n"
        "  --expect-once TEXT     fail unless TEXT occurs exactly once in the movie\n";
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return bool(in) || in.eof();
}

size_t occurrences(const std::vector<uint8_t>& data, const std::string& text) {
    if (text.empty()) return 0;
    size_t count = 0;
    for (size_t i = 0; i + text.size() <= data.size(); ++i)
        if (std::memcmp(data.data() + i, text.data(), text.size()) == 0) ++count;
    return count;
}

// The movie appears whole or not at all: a build never sees half a file.
bool writeAtomically(const std::string& path, const std::vector<uint8_t>& data) {
    std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kelvorn::asc::MovieSettings settings;
    std::string output;
    std::vector<std::string> inputs;
    std::vector<std::string> expectOnce;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "kelvorn-asc: " << a << " needs " << what << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-o") {
            output = value("a file name");
        } else if (a == "--swf-version") {
            settings.version = std::atoi(value("a number").c_str());
        } else if (a == "--size") {
            std::string v = value("WxH");
            if (std::sscanf(v.c_str(), "%dx%d", &settings.width, &settings.height) != 2) {
                std::cerr << "kelvorn-asc: bad --size " << v << "\n";
                return 2;
            }
        } else if (a == "--fps") {
            settings.frameRate = std::atof(value("a number").c_str());
        } else if (a == "--background") {
            settings.background = uint32_t(std::strtoul(value("RRGGBB").c_str(), nullptr, 16));
        } else if (a == "--script-limits") {
            std::string v = value("R,T");
            if (std::sscanf(v.c_str(), "%d,%d", &settings.maxRecursion, &settings.scriptTimeout) != 2) {
                std::cerr << "kelvorn-asc: bad --script-limits " << v << "\n";
                return 2;
            }
        } else if (a == "--no-script-limits") {
            settings.scriptLimits = false;
        } else if (a == "--no-shape") {
            settings.shape = false;
        } else if (a == "--test-script") {
            std::string path = value("a file name");
            if (!readFile(path, settings.testScript)) {
                std::cerr << "kelvorn-asc: cannot read " << path << "\n";
                return 2;
            }
            settings.hasTestScript = true;
        } else if (a == "--expect-once") {
            expectOnce.push_back(value("a text"));
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "kelvorn-asc: unknown option " << a << "\n";
            usage();
            return 2;
        } else {
            inputs.push_back(a);
        }
    }
    // A movie for the stand-in player may consist of its test script alone.
    if (output.empty() || (inputs.empty() && !settings.hasTestScript)) {
        usage();
        return 2;
    }
    if (settings.version < 6 || settings.version > 255) {
        std::cerr << "kelvorn-asc: SWF version must be 6 or higher (DefineFunction2 needs 7; UTF-8 needs 6)\n";
        return 2;
    }

    std::vector<std::vector<uint8_t>> blocks;
    std::vector<Diagnostic> errors;
    for (const auto& path : inputs) {
        kelvorn::asc::SourceFile source{path, {}};
        if (!readFile(path, source.text)) {
            std::cerr << path << ": cannot read file\n";
            return 1;
        }
        std::vector<uint8_t> actions;
        if (kelvorn::asc::compileActions(source, actions, errors)) blocks.push_back(std::move(actions));
    }
    for (const auto& e : errors) std::cerr << e.text() << "\n";
    if (!errors.empty()) return 1;

    auto movie = kelvorn::asc::writeMovie(settings, blocks);
    for (const auto& text : expectOnce) {
        size_t n = occurrences(movie, text);
        if (n != 1) {
            std::cerr << "kelvorn-asc: \"" << text << "\" occurs " << n << " times in the movie, expected once\n";
            return 1;
        }
    }
    if (!writeAtomically(output, movie)) {
        std::cerr << "kelvorn-asc: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
