// The deflate of runs: every stream inflates (libdeflate, which checks the
// codes are whole and the Adler-32) to exactly the bytes given, whatever
// they hold, and runs come out small.
#include "png/run_deflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, std::size_t size) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<uint8_t> out(size + 1);
  std::size_t got = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &got);
  libdeflate_free_decompressor(d);
  EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
  out.resize(got);
  return out;
}

// Each symbol i of 0 to 17 Fibonacci(i + 2) times (1, 2, 3, 5 ...), never
// twice in a row (so no runs): with the end of the block's one these are the
// counts of deepest Huffman tree, whose codes would reach 18 bits, past the
// 15 deflate can send.
std::vector<uint8_t> skewed() {
  std::vector<uint8_t> sorted;
  for (uint32_t i = 0, a = 1, b = 2; i < 18; ++i, b = a + b, a = b - a)
    sorted.insert(sorted.end(), a, uint8_t(i));
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  // The commonest at every other place, the rest between them in turn.
  std::vector<uint8_t> bytes(sorted.size());
  std::size_t at = 0;
  for (const uint8_t b : sorted) {
    bytes[at] = b;
    at += 2;
    if (at >= bytes.size()) at = 1;
  }
  return bytes;
}

TEST(RunDeflate, EveryKindOfBytesInflatesToItself) {
  std::mt19937 random(7);
  const auto make = [&](std::size_t size, auto byte) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = uint8_t(byte(i));
    return bytes;
  };
  const std::pair<std::string, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"one byte", {42}},
      {"a run from the start", std::vector<uint8_t>(11, 9)},
      {"runs that end at the end", make(1000, [](std::size_t i) { return i / 97 % 2; })},
      {"zeros, runs of 258 over many blocks", std::vector<uint8_t>(3 << 20, 0)},
      {"random: stored blocks", make(300000, [&](std::size_t) { return random(); })},
      {"small residuals and runs",
       make(700001,
            [&](std::size_t i) { return i % 640 < 200 ? 0 : random() % 5 * (random() % 3 == 0); })},
      {"runs of 2 to 12 of every length",
       make(50000, [](std::size_t i) { return (i * 2654435761u >> 13) % 3 ? i / 7 : i; })},
      {"codes longer than 15 bits wanted", skewed()},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> stream = {1, 2, 3};  // appended after what out held
    png::deflate_runs(bytes.data(), bytes.size(), stream);
    ASSERT_GE(stream.size(), 3u);
    EXPECT_EQ(stream[0], 1);
    EXPECT_EQ(inflated({stream.begin() + 3, stream.end()}, bytes.size()), bytes);
    if (name.starts_with("zeros")) {
      EXPECT_LT(stream.size(), bytes.size() / 200);
    }
    if (name.starts_with("random")) {
      EXPECT_LT(stream.size(), bytes.size() + bytes.size() / 1000 + 32);
    }
  }
}

// Streams of many pieces deflated on several threads at once (the second
// thread serves one of them, the others do all theirs alone) are the same.
TEST(RunDeflate, StreamsDeflatedAtOnceAreTheSameAsOneAtATime) {
  std::vector<uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i % 1000 < 300 ? 0 : i * i >> 9);
  std::vector<uint8_t> alone;
  png::deflate_runs(bytes.data(), bytes.size(), alone);
  ASSERT_EQ(inflated(alone, bytes.size()), bytes);
  std::vector<std::vector<uint8_t>> streams(4);
  {
    std::vector<std::jthread> threads;
    for (auto& stream : streams)
      threads.emplace_back([&] {
        for (int turn = 0; turn < 5; ++turn) {
          stream.clear();
          png::deflate_runs(bytes.data(), bytes.size(), stream);
        }
      });
  }
  for (const auto& stream : streams) EXPECT_EQ(stream, alone);
}

// A stream made a piece at a time, on the threads that deflate, is the one
// deflated from the whole: each piece asks for its bytes and the one before
// them, within the stream, and every byte is asked for.
TEST(RunDeflate, AStreamMadeAPieceAtATimeIsTheSameAsTheWhole) {
  // The largest piece, and a 640 x 480 screen's rows of RGB.
  constexpr std::size_t piece = std::size_t{1} << 16, screen = 480 * (640 * 3 + 1);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1,
                                 3 * piece + 5, screen}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = uint8_t(i % 1921 < 700 ? 0 : (i * 2654435761u >> 13) % 7);
    std::vector<uint8_t> whole;
    png::deflate_runs(bytes.data(), size, whole);
    std::mutex asked_lock;
    std::vector<int> asked(size);
    std::vector<uint8_t> made;
    png::deflate_runs(
        size,
        [&](std::size_t from, std::size_t to, uint8_t* out) {
          ASSERT_LE(from, to);
          ASSERT_LE(to, size);
          std::copy(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to), out);
          std::lock_guard lock(asked_lock);
          for (std::size_t i = from; i < to; ++i) ++asked[i];
        },
        made);
    EXPECT_EQ(made, whole);
    EXPECT_EQ(inflated(made, size), bytes);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 0), 0);
  }
}

}  // namespace
