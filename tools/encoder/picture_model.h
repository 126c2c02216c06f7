// The viewer's pixel stream state, mirrored: the decoding position, the
// current colour, the cells and the chain codes, with the same run rule and
// the same chain recording and propagation.
//
// The viewer keeps only eight lines in its ring; a line is never touched
// again once the next one is complete, so one array for the whole picture
// holds the same values.
#pragma once

#include <cstdint>
#include <vector>

namespace pic_encoder {

class PictureModel {
 public:
  PictureModel(int width, int height);

  // Moves to the next pixel. Completing a line carries its chained pixels
  // into the next line. False once the last line is complete: the viewer
  // stops there, even in the middle of a run.
  bool advance();

  // The colour a run leaves in the pixel: the colour a chain put there, or
  // else the current colour.
  uint16_t run_colour() const;
  void run_pixel();                    // the run passes the pixel and takes over a chain's colour
  void colour_pixel(uint16_t colour);  // a colour from the stream

  // A chain from the current pixel. A step is -2..+2; it returns false when
  // it leaves the picture's width, where the viewer reads no more of the
  // chain. Steps past the last line are read and store nothing.
  void begin_chain();
  bool chain_step(int step);

  int x() const { return x_; }
  int y() const { return y_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The 15-bit colours decoded so far, line after line.
  std::vector<uint16_t> colours() const;

 private:
  uint16_t& cell() { return cells_[index(x_, y_)]; }
  std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(width_) + x; }
  void propagate(int line);

  int width_;
  int height_;
  int x_ = -1;
  int y_ = 0;
  uint16_t cur_ = 0;             // a PixelWord: the colour shifted left by one
  std::vector<uint16_t> cells_;  // PixelWords; bit 0 marks a chain's cell
  std::vector<uint8_t> codes_;   // one chain code per pixel
  int chain_x_ = 0;
  int chain_y_ = 0;
  bool chain_writing_ = false;
};

}  // namespace pic_encoder
