// tavlo-encode: a PNG picture to a PIC file the viewer shows.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/pic_reader.h"
#include "encoder/png_io.h"

namespace {

// Turns one PNG into one PIC file. The command line is sorted into options and two file names,
// then main reads the picture, encodes it in memory, decodes the result again as a check and only
// then opens the output. Bad usage arrives as UsageError and picture faults as the encoder's
// exceptions; main turns both into a message and status 1.
constexpr std::string_view usage =
    "usage: tavlo-encode [options] input.png output.pic\n"
    "\n"
    "Encodes an 8-bit PNG (grey, RGB, palette; alpha is dropped) of at most\n"
    "768 x 512 pixels as a PIC picture.\n"
    "\n"
    "  --depth N           1 to 8: a palette of 2^N colours, exact when the picture\n"
    "                      has no more, else chosen by median cut; 15 (default) to\n"
    "                      24: direct colour, each channel cut to 5 bits\n"
    "  --mode N            the mode byte, 0 to 255 (default 0)\n"
    "  --id N              the ID byte, 0 to 255 (default 0); 15 adds the extended\n"
    "                      header, and at depth 16 IDs whose low three bits are 1\n"
    "                      or 3 lay the colour bits out in their own order\n"
    "  --position X        ID 15: the picture's screen column, 0 to 65535\n"
    "  --component-bits W  ID 15 palettes: bits per palette component, 1 to 255\n"
    "                      (default 5)\n"
    "  --comment TEXT      the picture's comment, shown after it; \"/MM/XSS/:text\"\n"
    "                      asks for the viewer's other magnification\n"
    "  --help              this text\n";

// Has no base class, so a handler for std::exception would not receive it; main catches it by this
// type.
struct UsageError {
  std::string message;
};

// std::from_chars skips no spaces, takes no sign for an unsigned value and stops at the first
// non-digit, so "12x", "+5" and "-1" all fail, as does a number too big for unsigned. Callers
// narrow the result with a cast, so high must fit the type they store it in.
unsigned parse_number(std::string_view option, std::string_view text, unsigned high) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > high)
    throw UsageError{std::string(option) + " takes a number from 0 to " + std::to_string(high) +
                     ", not \"" + std::string(text) + "\""};
  return value;
}

// Unless help is set, parse returns this with exactly two files, the input first and the output
// second.
struct Command {
  pic_encoder::EncodeOptions options;
  std::vector<std::string> files;
  bool help = false;
};

Command parse(int argc, char** argv) {
  Command command;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    // A lone "-" is too short to be an option and counts as a file name. After "--" every word
    // does, so "-- -a.png b.pic" gives two files.
    if (options_end || word.size() < 2 || word[0] != '-') {
      command.files.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_end = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      command.help = true;
      continue;
    }
    // --name value or --name=value
    std::string_view name = word;
    std::string_view value;
    bool has_value = false;
    // The split is at the first equals sign, so "--comment=a=b" gives the value "a=b".
    if (const auto equals = word.find('='); equals != std::string_view::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
      has_value = true;
    }
    // Moves i past a separate value so that the loop does not read it again as a word. It runs
    // only in the branch of a known option, and takes the next word even if that starts with a
    // dash.
    const auto take_value = [&]() {
      if (has_value) return value;
      if (i + 1 >= argc) throw UsageError{std::string(name) + " needs a value"};
      return std::string_view(argv[++i]);
    };
    auto& o = command.options;
    if (name == "--depth") {
      o.depth = static_cast<uint16_t>(parse_number(name, take_value(), 255));
    } else if (name == "--mode") {
      o.mode = static_cast<uint8_t>(parse_number(name, take_value(), 255));
    } else if (name == "--id") {
      o.id = static_cast<uint8_t>(parse_number(name, take_value(), 255));
    } else if (name == "--position") {
      o.position_x = static_cast<uint16_t>(parse_number(name, take_value(), 65535));
    } else if (name == "--component-bits") {
      o.component_bits = static_cast<uint8_t>(parse_number(name, take_value(), 255));
    } else if (name == "--comment") {
      o.comment = std::string(take_value());
    } else {
      throw UsageError{"unknown option " + std::string(word)};
    }
  }
  if (!command.help && command.files.size() != 2)
    throw UsageError{"give one input PNG and one output PIC file"};
  return command;
}

int fail(const std::string& message) {
  std::cerr << "tavlo-encode: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  try {
    command = parse(argc, argv);
  } catch (const UsageError& e) {
    return fail(e.message + "\n(tavlo-encode --help lists the options)");
  }
  if (command.help) {
    std::cout << usage;
    return 0;
  }
  const std::filesystem::path input = command.files[0];
  const std::filesystem::path output = command.files[1];
  std::error_code same_error;
  // Compares the files themselves, not the spelling of the paths, so a link to the input is caught
  // too. With the error code passed in, an output that does not exist yet gives false instead of
  // an exception.
  if (std::filesystem::equivalent(input, output, same_error))
    return fail(output.string() + " is the input file; it is not overwritten");
  try {
    const pic_encoder::Image image =
        pic_encoder::read_png(input, pic_encoder::max_width, pic_encoder::max_height);
    const pic_encoder::EncodedPicture encoded = pic_encoder::encode_picture(image, command.options);
    // Read back before anything is written: a file that does not decode to
    // the planned colours is never kept.
    if (pic_encoder::read_pic(encoded.bytes).colours != encoded.colours)
      return fail("internal error: the encoded stream does not read back as planned");
    // Opening empties an existing output, so it waits until reading, encoding and the check have
    // succeeded; a failure before this leaves the old file as it was.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(encoded.bytes.data()),
              static_cast<std::streamsize>(encoded.bytes.size()));
    // Closing flushes what is still buffered, so the test must follow it; a failed open or write
    // also stays set in the stream until then.
    out.close();
    if (!out) return fail(output.string() + ": cannot be written");
    std::cout << output.string() << ": " << image.width << " x " << image.height << ", depth "
              << command.options.depth << ", " << encoded.bytes.size() << " bytes\n";
  } catch (const pic_encoder::PngError& e) {
    return fail(e.what());
  } catch (const pic_encoder::EncodeError& e) {
    return fail(input.string() + ": " + e.what());
  }
  return 0;
}
