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

// What the command line asks for.
struct Options {
    kelvorn::asc::MovieSettings settings;
    std::string output;
    std::vector<std::string> inputs;
    std::vector<std::string> expectOnce;
};

// The command line's words, one at a time; an option's value is the word after it.
class Arguments {
public:
    Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

    bool more() const { return i_ + 1 < argc_; }
    const std::string& next() { return current_ = argv_[++i_]; }

    // The value of the current option; a missing one ends the run with a message.
    std::string value(const char* what) {
        if (i_ + 1 >= argc_) {
            std::cerr << "kelvorn-asc: " << current_ << " needs " << what << "\n";
            std::exit(2);
        }
        return argv_[++i_];
    }

private:
    int argc_;
    char** argv_;
    int i_ = 0;
    std::string current_;
};

constexpr int kGoOn = -1;

// Reads the value of a "AxB"-shaped option into two numbers; kGoOn, or 2 after a message.
int readPair(Arguments& args, const std::string& option, const char* what, const char* format, int& first,
             int& second) {
    std::string v = args.value(what);
    if (std::sscanf(v.c_str(), format, &first, &second) != 2) {
        std::cerr << "kelvorn-asc: bad " << option << " " << v << "\n";
        return 2;
    }
    return kGoOn;
}

// Applies the option A (already read from ARGS) to OPTIONS: kGoOn, or the exit code
// when the option ends the run (help, a bad or unknown option).
int applyOption(const std::string& a, Arguments& args, Options& options) {
    kelvorn::asc::MovieSettings& settings = options.settings;
    if (a == "-o") {
        options.output = args.value("a file name");
    } else if (a == "--swf-version") {
        settings.version = std::atoi(args.value("a number").c_str());
    } else if (a == "--size") {
        return readPair(args, a, "WxH", "%dx%d", settings.width, settings.height);
    } else if (a == "--fps") {
        settings.frameRate = std::atof(args.value("a number").c_str());
    } else if (a == "--background") {
        settings.background = uint32_t(std::strtoul(args.value("RRGGBB").c_str(), nullptr, 16));
    } else if (a == "--script-limits") {
        return readPair(args, a, "R,T", "%d,%d", settings.maxRecursion, settings.scriptTimeout);
    } else if (a == "--no-script-limits") {
        settings.scriptLimits = false;
    } else if (a == "--no-shape") {
        settings.shape = false;
    } else if (a == "--test-script") {
        std::string path = args.value("a file name");
        if (!readFile(path, settings.testScript)) {
            std::cerr << "kelvorn-asc: cannot read " << path << "\n";
            return 2;
        }
        settings.hasTestScript = true;
    } else if (a == "--expect-once") {
        options.expectOnce.push_back(args.value("a text"));
    } else if (a == "-h" || a == "--help") {
        usage();
        return 0;
    } else {
        std::cerr << "kelvorn-asc: unknown option " << a << "\n";
        usage();
        return 2;
    }
    return kGoOn;
}

// Reads the command line into OPTIONS: kGoOn, or the exit code that ends the run.
int readCommandLine(int argc, char** argv, Options& options) {
    Arguments args(argc, argv);
    while (args.more()) {
        std::string a = args.next();
        if (a.empty() || a[0] != '-') {
            options.inputs.push_back(a);
        } else if (int exit = applyOption(a, args, options); exit != kGoOn) {
            return exit;
        }
    }
    // A movie for the stand-in player may consist of its test script alone.
    if (options.output.empty() || (options.inputs.empty() && !options.settings.hasTestScript)) {
        usage();
        return 2;
    }
    if (options.settings.version < 6 || options.settings.version > 255) {
        std::cerr << "kelvorn-asc: SWF version must be 6 or higher (DefineFunction2 needs 7; UTF-8 needs 6)\n";
        return 2;
    }
    return kGoOn;
}

// Compiles each source into one block of actions: kGoOn, or 1 after the messages.
int compileSources(const std::vector<std::string>& inputs, std::vector<std::vector<uint8_t>>& blocks) {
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
    return errors.empty() ? kGoOn : 1;
}

// False, after a message, when one of the TEXTS does not occur exactly once in MOVIE.
bool eachOccursOnce(const std::vector<uint8_t>& movie, const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        size_t n = occurrences(movie, text);
        if (n != 1) {
            std::cerr << "kelvorn-asc: \"" << text << "\" occurs " << n << " times in the movie, expected once\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int exit = readCommandLine(argc, argv, options); exit != kGoOn) return exit;
    std::vector<std::vector<uint8_t>> blocks;
    if (int exit = compileSources(options.inputs, blocks); exit != kGoOn) return exit;
    auto movie = kelvorn::asc::writeMovie(options.settings, blocks);
    if (!eachOccursOnce(movie, options.expectOnce)) return 1;
    if (!writeAtomically(options.output, movie)) {
        std::cerr << "kelvorn-asc: cannot write " << options.output << "\n";
        return 1;
    }
    return 0;
}
