// The exception of everything that finds a picture's bytes not to be a valid
// picture. The picture steps turn it into the condition "Damaged"; its text is
// never shown to the user.
#pragma once

#include <stdexcept>

class MalformedPictureException : public std::runtime_error {
 public:
  explicit MalformedPictureException(const char* what) : std::runtime_error(what) {}
};

// The texts, one per way a picture can be damaged.
namespace picture_error {
// JPEG marker walk.
inline constexpr char kPrematureEof[] = "Premature EOF in JPEG file";
inline constexpr char kNotJpeg[] = "Not a JPEG file";
inline constexpr char kGarbage[] = "garbage data found in JPEG file";
inline constexpr char kBogusSof[] = "Bogus SOF marker length";
inline constexpr char kBadMarkerLength[] = "Erroneous JPEG marker length";
inline constexpr char kUnknownMarker[] = "Unknown marker hit";
inline constexpr char kUndecodable[] = "JPEG data does not decode";
// TIFF directories.
inline constexpr char kUnknownValueType[] = "Unknown value type";
inline constexpr char kBadNumValues[] = "bad numvalues";
inline constexpr char kBadNextIfd[] = "invalid NextIFDoffset";
// PNG chunks.
inline constexpr char kPngBroken[] = "PNG chunk damaged or missing before IEND";
// The analyzer.
inline constexpr char kInvalidJpeg[] = "invalid JPEG";
inline constexpr char kBadFirstIfd[] = "Bad FirstIFDoffset";
inline constexpr char kInvalidGif[] = "invalid GIF";
inline constexpr char kGifEof[] = "Premature EOF in GIF file";
inline constexpr char kInvalidPsd[] = "invalid PSD";
inline constexpr char kShortHeader[] = "picture header runs past the end of its data";
inline constexpr char kPastEnd[] = "picture runs past the end of its data";
inline constexpr char kUnreadable[] = "picture data could not be read";
// Media files (ISO base media, AVI) and raw files.
inline constexpr char kInvalidMedia[] = "not a media file: no ftyp box first";
inline constexpr char kNoMediaDescription[] = "media file without a movie or metadata box";
inline constexpr char kNotAMovieStart[] = "QuickTime atoms without a movie whose data they hold";
inline constexpr char kOpenEnded[] = "media box runs to an end that is not known";
inline constexpr char kInvalidAvi[] = "invalid AVI";
inline constexpr char kInvalidRaf[] = "invalid RAF";
inline constexpr char kRawLengthUnknown[] = "raw data of a packing whose length is not known";
// The thumbnail step.
inline constexpr char kInvalidPicture[] = "invalid Picture";
}  // namespace picture_error
