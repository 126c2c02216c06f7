// A deflate of our own that looks for one kind of match only: a run of the
// byte before (distance 1), as filtered screens are full of, with Huffman
// codes made for each block. On snapshots it deflates about as small as
// libdeflate's fastest level in well under half its time (bench/README.md,
// "A batch of 40 photos"); pictures that repeat longer patterns want
// libdeflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace png {

// The zlib stream of data[0, size), appended to out.
void deflate_runs(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);

}  // namespace png
