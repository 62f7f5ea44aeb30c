// The reference corpus: small movies, one for each kind of content the player draws, that
// the stand-in (under Wine) and Ruffle (in Chromium) both draw for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorn::player::testing {

struct CorpusMovie {
    std::string name;  // file name without ".swf"
    int width = 0, height = 0;
    std::vector<uint8_t> swf;
};

std::vector<CorpusMovie> referenceCorpus();

}  // namespace kelvorn::player::testing
