/*
 * Checks the icon decoder against small icon files built in memory and against the application's
 * committed icon. The hand-made files start as distinct_pixels, become one bitmap in icon_bitmap
 * and get a directory in ico_file, while expected_rgba turns the same pixels into what the decoder
 * must return. The committed icon is first checked field by field, so that its layout is known
 * without the decoder, and is then decoded at one size. The last tests give the row converter and
 * the decoder lengths, sizes and header fields they must refuse.
 */
#include "icon/ico.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Declared at global scope on purpose: inside the unnamed namespace these would be other
// variables, with internal linkage, and would not link to the icon's data. The size comes
// separately because an array of unknown bound cannot tell its own length.
extern const unsigned char committed_icon_ico[];
extern const std::size_t committed_icon_ico_size;

namespace talvane::icon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The span refers to the linked-in array and copies nothing, so it stays valid for the whole run.
std::span<const std::uint8_t> committed_icon() {
  return {committed_icon_ico, committed_icon_ico_size};
}

// Reads a little-endian number by starting at its last byte and shifting each earlier one in below
// it: 28 01 with width 2 gives 0x0128. The width may be at most 4, and the caller makes sure that
// offset + width lies inside the span.
std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[offset + i];
  return value;
}

// The inverse of le, overwriting bytes in place. It does not grow the vector, so the room must be
// there already, and bits of the value above the given width are dropped.
void put_le(Bytes& bytes, std::size_t offset, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Bytes in one mask row: one bit a pixel, rounded up to whole 32-bit words. 16 pixels take 4
// bytes, 32 also take 4, and 33 take 8.
std::size_t mask_stride(std::uint32_t width) { return (width + 31) / 32 * 4; }

// A side x side bitmap whose every pixel differs, bottom-up as icons store it.
struct Pixels {
  // Width and height are equal, so one number sizes both buffers below.
  std::uint32_t side;
  // Four bytes a pixel with no row padding, the first row being the bottom one.
  Bytes bgra;
  // One bit a pixel in rows of mask_stride(side) bytes, highest bit leftmost; a set bit means
  // transparent.
  Bytes mask;
};

// Blue holds the column and green the row, so up to a side of 256 no two pixels are alike and a
// swapped, shifted or mirrored pixel shows up. The mask is left at zero, which marks every pixel
// opaque.
Pixels distinct_pixels(std::uint32_t side) {
  Pixels pixels{side, Bytes(std::size_t{side} * side * 4), Bytes(mask_stride(side) * side)};
  for (std::uint32_t row = 0; row < side; ++row)
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint8_t* p = &pixels.bgra[(std::size_t{row} * side + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(row);
      p[2] = static_cast<std::uint8_t>(x * 7 + row);
      // Alpha runs from 1 to 255 and is never 0, so a decoder that falls back to the mask when all
      // alphas are 0 has no reason to do so here.
      p[3] = static_cast<std::uint8_t>(1 + (x + row) % 255);
    }
  return pixels;
}

// Builds a 40-byte header followed by the pixels and the mask. Header bytes that are not set here
// stay 0, among them the compression field at offset 16.
Bytes icon_bitmap(const Pixels& pixels) {
  Bytes bitmap(40);
  put_le(bitmap, 0, 40, 4);
  put_le(bitmap, 4, pixels.side, 4);
  // The height counts the pixel rows and the mask rows together, so a 32-pixel image states 64.
  put_le(bitmap, 8, 2 * pixels.side, 4);
  put_le(bitmap, 12, 1, 2);
  put_le(bitmap, 14, 32, 2);
  bitmap.insert(bitmap.end(), pixels.bgra.begin(), pixels.bgra.end());
  bitmap.insert(bitmap.end(), pixels.mask.begin(), pixels.mask.end());
  return bitmap;
}

// The side is only what the directory will claim. Nothing compares it with the data, which lets a
// test list a PNG or a spoilt bitmap as a 32-pixel image.
struct Entry {
  std::uint32_t side;
  Bytes data;
};

Bytes ico_file(const std::vector<Entry>& entries) {
  // The whole directory is allocated before any image is appended, so the first image starts right
  // after it: at 6 + 16 = 22 with one entry.
  Bytes file(6 + 16 * entries.size());
  put_le(file, 2, 1, 2);
  put_le(file, 4, static_cast<std::uint32_t>(entries.size()), 2);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 6 + 16 * i;
    // The side is stored in one byte, so 256 would wrap to 0, which is how the format writes that
    // size.
    file[at] = file[at + 1] = static_cast<std::uint8_t>(entries[i].side);
    put_le(file, at + 4, 1, 2);
    put_le(file, at + 6, 32, 2);
    put_le(file, at + 8, static_cast<std::uint32_t>(entries[i].data.size()), 4);
    // The current end of the file is where this image is about to go, so the offset must be
    // written before the insert below.
    put_le(file, at + 12, static_cast<std::uint32_t>(file.size()), 4);
    file.insert(file.end(), entries[i].data.begin(), entries[i].data.end());
  }
  return file;
}

// RGBA rows top-down: source row `side - 1 - y` of the bottom-up bitmap.
Bytes expected_rgba(const Pixels& pixels) {
  Bytes rgba;
  // Counts down from side - 1 to 0; testing y before the decrement keeps the unsigned counter from
  // wrapping inside the loop.
  for (std::uint32_t y = pixels.side; y-- > 0;)
    for (std::uint32_t x = 0; x < pixels.side; ++x) {
      const std::uint8_t* p = &pixels.bgra[(std::size_t{y} * pixels.side + x) * 4];
      rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
    }
  return rgba;
}

// Checks the file's structure with le alone. The expected byte counts follow from the layout: for
// 16 pixels, 40 header bytes + 1024 pixel bytes + 64 mask bytes = 1128.
TEST(CommittedIcon, HasSevenUncompressedBitmapsOfTheFixedSizesInOrder) {
  struct Expected {
    std::uint32_t side;
    std::uint32_t bytes;
  };
  const Expected expected[] = {{16, 1128},  {24, 2440},   {32, 4264},   {48, 9640},
                               {64, 16936}, {128, 67624}, {256, 270376}};
  auto file = committed_icon();
  // The checks that guard later reads are ASSERTs: going on after a failure would index outside
  // the file.
  ASSERT_GE(file.size(), 6u + 16 * 7);
  EXPECT_EQ(le(file, 0, 2), 0u);
  EXPECT_EQ(le(file, 2, 2), 1u);
  ASSERT_EQ(le(file, 4, 2), 7u);
  // Where the next image has to start, at first 118, just behind the directory. Every image must
  // begin where the previous one ended, so gaps and overlaps fail.
  std::size_t next_image = 6 + 16 * 7;
  for (std::size_t i = 0; i < 7; ++i) {
    const auto [side, bytes] = expected[i];
    SCOPED_TRACE("image of " + std::to_string(side) + " px");
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(file[entry], side % 256);
    EXPECT_EQ(file[entry + 1], side % 256);
    EXPECT_EQ(le(file, entry + 2, 2), 0u) << "colour count and reserved";
    EXPECT_EQ(le(file, entry + 4, 2), 1u) << "planes";
    EXPECT_EQ(le(file, entry + 6, 2), 32u) << "bits per pixel";
    EXPECT_EQ(le(file, entry + 8, 4), bytes);
    ASSERT_EQ(le(file, entry + 12, 4), next_image);
    ASSERT_LE(next_image + bytes, file.size());

    auto bitmap = file.subspan(next_image, bytes);
    // The four bytes 0x89 'P' 'N' 'G' read as a little-endian number.
    EXPECT_NE(le(bitmap, 0, 4), 0x474e5089u) << "stored as PNG";
    EXPECT_EQ(le(bitmap, 0, 4), 40u);
    EXPECT_EQ(le(bitmap, 4, 4), side);
    EXPECT_EQ(le(bitmap, 8, 4), 2 * side);
    EXPECT_EQ(le(bitmap, 12, 2), 1u);
    EXPECT_EQ(le(bitmap, 14, 2), 32u);
    EXPECT_EQ(le(bitmap, 16, 4), 0u) << "compression";
    EXPECT_EQ(40 + 4 * side * side + mask_stride(side) * side, bytes);

    // Readers that ignore alpha see the mask: the corners are transparent,
    // the middle opaque. The bottom row comes first.
    auto mask = bitmap.subspan(40 + 4 * side * side);
    EXPECT_NE(mask[0] & 0x80, 0) << "bottom-left corner";
    // The mask byte that holds pixel side / 2 of the middle row; side / 16 is that column divided
    // by 8. For 24 pixels it is 4 * 12 + 1 = 49, and the bit tested is 0x80 >> 4.
    const std::size_t middle = mask_stride(side) * (side / 2) + side / 16;
    EXPECT_EQ(mask[middle] & (0x80 >> (side / 2 % 8)), 0) << "middle";
    next_image += bytes;
  }
  // The last image ends exactly at the end of the file, with nothing after it.
  EXPECT_EQ(next_image, file.size());
}

TEST(CommittedIcon, DecodesAt32PixelsUprightWithTheColoursInPlace) {
  auto image = decode_ico(committed_icon(), 32);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 32u);
  ASSERT_EQ(image->height, 32u);
  ASSERT_EQ(image->rgba.size(), 32u * 32 * 4);
  auto pixel = [&](std::size_t x, std::size_t y) { return &image->rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "transparent corner";
  EXPECT_EQ(pixel(31, 31)[3], 0) << "transparent corner";
  // Teal above the monogram's bar, blue-violet below its stem on the right.
  const std::uint8_t* teal = pixel(16, 3);
  EXPECT_EQ(teal[3], 255);
  EXPECT_LT(teal[0], 0x80);
  EXPECT_GT(teal[1], 0xa0);
  const std::uint8_t* violet = pixel(26, 26);
  EXPECT_EQ(violet[3], 255);
  EXPECT_GT(violet[2], 0xd0);
  EXPECT_LT(violet[1], 0xa0);
  // The bar is near the top and the stem's node near the bottom: not flipped.
  EXPECT_LT(pixel(9, 10)[0] + pixel(9, 10)[1], 0x40) << "left end of the bar";
  // Row 21 is the mirror of row 10 (31 - 10), so an upside-down result would swap these two pixels
  // and fail both checks.
  EXPECT_GT(pixel(9, 21)[1], 0x80) << "below the bar's left end";
}

TEST(DecodeIco, ReturnsThe32BitBitmapTopDownAsRgba) {
  const Pixels pixels = distinct_pixels(32);
  auto image = decode_ico(ico_file({{32, icon_bitmap(pixels)}}), 32);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 32u);
  EXPECT_EQ(image->height, 32u);
  EXPECT_EQ(image->rgba, expected_rgba(pixels));
}

// Three entries claim 32 pixels and only the last is in a readable form, so stopping at the first
// match by size would end at the PNG. Asking for 48, which no entry has, must give nothing rather
// than a near size.
TEST(DecodeIco, PicksTheRequestedSizeAndSkipsFormsItCannotRead) {
  const Pixels small = distinct_pixels(16);
  const Pixels wanted = distinct_pixels(32);
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.resize(64);
  Bytes paletted = icon_bitmap(wanted);
  // Changes the bits per pixel from 32 to 8 and leaves the rest of the bitmap as it was.
  put_le(paletted, 14, 8, 2);
  auto file = ico_file({{16, icon_bitmap(small)}, {32, png}, {32, paletted}, {32, icon_bitmap(wanted)}});
  auto image = decode_ico(file, 32);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba, expected_rgba(wanted));
  EXPECT_FALSE(decode_ico(file, 48));
}

TEST(DecodeIco, TakesTransparencyFromTheMaskOnlyWhenEveryAlphaIsZero) {
  Pixels pixels = distinct_pixels(32);
  for (std::size_t i = 3; i < pixels.bgra.size(); i += 4) pixels.bgra[i] = 0;
  // Takes the row as stored, counted from the bottom. Pixel 10 of row 2 is transparent (12 % 3 ==
  // 0) and sits in mask byte 2 * 4 + 1 = 9 as bit 0x20.
  auto transparent_at = [](std::size_t x, std::size_t row) { return (x + row) % 3 == 0; };
  for (std::size_t row = 0; row < 32; ++row)
    for (std::size_t x = 0; x < 32; ++x)
      if (transparent_at(x, row)) pixels.mask[row * 4 + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));

  auto image = decode_ico(ico_file({{32, icon_bitmap(pixels)}}), 32);
  ASSERT_TRUE(image);
  // Only the alpha bytes are replaced below: transparent pixels must keep their colours.
  Bytes expected = expected_rgba(pixels);
  for (std::size_t y = 0; y < 32; ++y)
    for (std::size_t x = 0; x < 32; ++x)
      expected[(y * 32 + x) * 4 + 3] = transparent_at(x, 31 - y) ? 0 : 255;
  EXPECT_EQ(image->rgba, expected);

  // One pixel with alpha makes the alpha channel the truth, mask or not.
  pixels.bgra[3] = 9;
  image = decode_ico(ico_file({{32, icon_bitmap(pixels)}}), 32);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba, expected_rgba(pixels));
}

TEST(ImageFromBgra, ReadsEitherRowOrderWithMaskRowsPaddedToFourBytes) {
  // 33 pixels need 5 mask bytes a row, padded to 8.
  const std::uint32_t width = 33, height = 2;
  Bytes bgra(width * height * 4, 0);
  Bytes mask(8 * height, 0);
  // Blue carries the pixel's index, 0 to 65, and every alpha stays 0, so transparency has to come
  // from the mask.
  for (std::size_t i = 0; i < width * height; ++i) bgra[i * 4] = static_cast<std::uint8_t>(i);
  mask[0 * 8 + 4] = 0x80;  // row 0, pixel 32
  mask[1 * 8 + 0] = 0x80;  // row 1, pixel 0
  auto alpha = [](const Image& image, std::size_t x, std::size_t y) {
    return image.rgba[(y * image.width + x) * 4 + 3];
  };

  auto top_down = image_from_bgra(width, height, bgra, mask, RowOrder::top_down);
  ASSERT_TRUE(top_down);
  EXPECT_EQ(top_down->rgba[2], 0);
  // The second pixel of the second row has index 34, which shows that the padding applies to mask
  // rows and not to pixel rows.
  EXPECT_EQ(top_down->rgba[(width + 1) * 4 + 2], width + 1);
  EXPECT_EQ(alpha(*top_down, 32, 0), 0);
  EXPECT_EQ(alpha(*top_down, 0, 1), 0);
  EXPECT_EQ(alpha(*top_down, 31, 0), 255);

  auto bottom_up = image_from_bgra(width, height, bgra, mask, RowOrder::bottom_up);
  ASSERT_TRUE(bottom_up);
  // The first row out is now the last one in, whose first pixel has index 33.
  EXPECT_EQ(bottom_up->rgba[2], width);
  EXPECT_EQ(alpha(*bottom_up, 0, 0), 0);
  EXPECT_EQ(alpha(*bottom_up, 32, 1), 0);

  // One byte too few in either buffer is refused, as is a zero width.
  EXPECT_FALSE(image_from_bgra(width, height, std::span(bgra).first(bgra.size() - 1), mask,
                               RowOrder::top_down));
  EXPECT_FALSE(image_from_bgra(width, height, bgra, std::span(mask).first(mask.size() - 1),
                               RowOrder::top_down));
  EXPECT_FALSE(image_from_bgra(0, height, bgra, mask, RowOrder::top_down));
  // The pixels would need nearly 2^66 bytes, more than a 64-bit size can hold, so a wrapped
  // product must not pass the length check.
  EXPECT_FALSE(image_from_bgra(0xffffffffu, 0xffffffffu, bgra, mask, RowOrder::top_down));
}

TEST(DecodeIco, RejectsMalformedFiles) {
  const Bytes valid = ico_file({{32, icon_bitmap(distinct_pixels(32))}});
  // With a single entry the directory entry starts at 6 and the bitmap at 6 + 16 = 22; the offsets
  // in the cases count from these.
  const std::size_t entry = 6, bitmap = 22;
  struct Case {
    const char* name;
    // Edits a fresh copy of the valid file, so the cases do not affect each other.
    std::function<void(Bytes&)> spoil;
  };
  const Case cases[] = {
      {"reserved field set", [](Bytes& f) { f[0] = 1; }},
      {"a cursor file", [](Bytes& f) { f[2] = 2; }},
      {"no entries", [](Bytes& f) { f[4] = 0; }},
      {"entry of another size", [&](Bytes& f) { f[entry] = f[entry + 1] = 16; }},
      {"image beyond the end", [&](Bytes& f) { put_le(f, entry + 12, 0xfffffff0u, 4); }},
      {"image longer than the file", [&](Bytes& f) { put_le(f, entry + 8, 0xffffffffu, 4); }},
      {"image without its mask", [&](Bytes& f) { put_le(f, entry + 8, 40 + 32 * 32 * 4, 4); }},
      {"short bitmap header", [&](Bytes& f) { put_le(f, bitmap, 39, 4); }},
      {"header past the pixels", [&](Bytes& f) { put_le(f, bitmap, 0xffffffffu, 4); }},
      {"bitmap width differs", [&](Bytes& f) { put_le(f, bitmap + 4, 33, 4); }},
      {"height not doubled", [&](Bytes& f) { put_le(f, bitmap + 8, 32, 4); }},
      {"top-down height", [&](Bytes& f) { put_le(f, bitmap + 8, static_cast<std::uint32_t>(-64), 4); }},
      {"no planes", [&](Bytes& f) { put_le(f, bitmap + 12, 0, 2); }},
      {"24 bits per pixel", [&](Bytes& f) { put_le(f, bitmap + 14, 24, 2); }},
      {"bit fields", [&](Bytes& f) { put_le(f, bitmap + 16, 3, 4); }},
  };
  // The untouched file must decode, or the refusals below would prove nothing about the spoilt
  // field.
  ASSERT_TRUE(decode_ico(valid, 32));
  for (const auto& c : cases) {
    Bytes file = valid;
    c.spoil(file);
    EXPECT_FALSE(decode_ico(file, 32)) << c.name;
  }
  // Tries every shorter length, from the empty file to one missing just its last mask byte.
  for (std::size_t length = 0; length < valid.size(); ++length)
    ASSERT_FALSE(decode_ico(std::span(valid).first(length), 32)) << "cut at " << length;
  EXPECT_FALSE(decode_ico(valid, 0));
  EXPECT_FALSE(decode_ico(valid, 512));
}

}  // namespace
}  // namespace talvane::icon
