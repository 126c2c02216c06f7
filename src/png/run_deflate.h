// A deflate of our own that looks for one kind of match only: a run of the
// byte before (distance 1), as filtered screens are full of, with Huffman
// codes made for each block. On snapshots it deflates about as small as
// libdeflate's fastest level in 0.3 to 0.7 of its time on one core
// (bench/README.md, "Deflating runs"); pictures that repeat longer patterns
// want libdeflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace png {

// The zlib stream of data[0, size), appended to out. Large streams are
// deflated in pieces by the calling thread and two helpers, kept for it;
// the bytes are the same whichever thread deflates which piece.
void deflate_runs(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);

// Makes the helpers now, for a caller that knows streams will follow: the
// first stream then finds them made, not waiting for threads to start.
void start_deflate_helpers();

// Puts bytes [from, to) of a stream at bytes[0, to - from).
using PieceFill = std::function<void(std::size_t from, std::size_t to, uint8_t* bytes)>;

// The same, the stream's bytes made a piece at a time by fill, on the thread
// that deflates the piece: what makes them is shared among the threads too,
// and the stream is never whole in memory. The bytes are those of
// deflate_runs over the whole stream.
void deflate_runs(std::size_t size, const PieceFill& fill, std::vector<uint8_t>& out);

}  // namespace png
