// A screen as the bytes of a PNG file, compressed as chosen for snapshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video.h"
#include "png/png_encoder.h"

namespace host {

// What snapshots use: the up filter without measuring (each row less the
// one above: repeated rows and flat areas become zeros, which the deflate
// of runs takes), a palette for frames of at most 256 colours.
// bench/README.md ("PNG encoder", "A batch of 40 photos") has the
// measurements it was chosen by.
constexpr png::Settings snapshot_compression = {1, 1, 1, 0, true, false, true};

using PngBytes = std::vector<uint8_t>;

// The PNG file of a copied screen, in png: the file png::encode gives for
// its frame under snapshot_compression. A direct-colour screen whose rows
// show more than 256 colours is scanned out, filtered and deflated a piece
// at a time by the threads that deflate; any other is scanned out whole into
// rows (kept from one snapshot to the next), each after a byte for its
// filter, where the encoder filters it. False with error set
// when the encoder fails.
bool encode_png(const platform::Screen& screen, png::Rows& rows, PngBytes& png,
                std::string& error);

}  // namespace host
