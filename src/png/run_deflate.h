// A deflate of our own that looks for one kind of match only: a run of the
// byte before (distance 1), as filtered screens are full of, with Huffman
// codes made for each block. On snapshots it deflates about as small as
// libdeflate's fastest level in 0.3 to 0.7 of its time on one core
// (bench/README.md, "Deflating runs"); pictures that repeat longer patterns
// want libdeflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace png {

// The zlib stream of data[0, size), appended to out. Large streams are
// deflated in pieces by the calling thread and two helpers, kept for it;
// the bytes are the same whichever thread deflates which piece.
void deflate_runs(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);

}  // namespace png
