// The converter's job on arbitrary bytes, in memory: the header read and
// judged, the picture decoded row by row, resampled and encoded as PNG. The
// first byte chooses the job: bits 0-2 a thumbnail size (none, 1, 2, 3, 7,
// 16, 48, 128), bit 3 square pixels, bit 4 partial pictures.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/picture_png.h"

namespace {

struct PicFree {
  void operator()(tavlo_pic* ctx) const { tavlo_pic_free(ctx); }
};

// Pictures whose job would hold more are left out: the batch refuses them
// by its budget, and the fuzzer's memory limit would stop the run. Larger
// pictures take the same paths, only longer: a run should take no more than
// a fraction of a second under the sanitizers.
constexpr uint64_t memory_cap = uint64_t{8} << 20;
constexpr uint64_t pixel_cap = uint64_t{1} << 18;  // within the converter's limit

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const int sizes[] = {0, 1, 2, 3, 7, 16, 48, 128};
  const convert::PictureSettings settings{sizes[data[0] & 7], (data[0] & 8) != 0,
                                          (data[0] & 16) != 0};
  std::unique_ptr<tavlo_pic, PicFree> ctx(tavlo_pic_new());
  tavlo_pic_info info{};
  if (tavlo_pic_set_buffer(ctx.get(), data + 1, size - 1) != 0 ||
      tavlo_pic_get_info(ctx.get(), &info) != 0 ||
      uint64_t{info.width} * info.height > pixel_cap)
    return 0;
  const convert::PicturePlan plan = convert::plan_picture(info, settings);
  if (plan.memory > memory_cap) return 0;
  const convert::PictureResult result = convert::picture_png(ctx.get(), info, plan, settings);
  // A PNG is made exactly when the picture decoded, or partly with partial set.
  if (!result.png.empty() != (result.decode_error == 0 || (settings.partial && result.rows > 0)))
    __builtin_trap();
  return 0;
}
