// kelvorn-asc: an ActionScript 2 compiler for the subset that the glue movie and the
// project's test movies use, writing AVM1 bytecode and whole SWF files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/asc/ast.h"

namespace kelvorn::asc {

struct SourceFile {
    std::string name;  // as shown in messages
    std::string text;  // UTF-8
};

// Compiles one source file into the body of a DoAction tag (actions and the closing
// end action). Returns false and fills `errors` when the program has errors.
bool compileActions(const SourceFile& source, std::vector<uint8_t>& actions, std::vector<Diagnostic>& errors);

struct MovieSettings {
    int version = 8;
    int width = 550;   // pixels
    int height = 400;
    double frameRate = 12;
    uint32_t background = 0xFFFFFF;
    bool scriptLimits = true;
    int maxRecursion = 2000;
    int scriptTimeout = 65535;
    bool shape = true;          // a small shape placed on the stage
    bool hasTestScript = false; // the stand-in player's script tag (code 1000)
    std::string testScript;     // its UTF-8 body
};

// Writes an uncompressed ("FWS") one-frame SWF: script limits, file attributes,
// background colour, one DoAction per block, the shape, the test script, show frame, end.
std::vector<uint8_t> writeMovie(const MovieSettings& settings, const std::vector<std::vector<uint8_t>>& actionBlocks);

}  // namespace kelvorn::asc
