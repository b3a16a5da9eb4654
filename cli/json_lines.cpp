#include "cli/json_lines.h"

#include <charconv>
#include <cstring>

#include "listview/text_escape.h"
#include "scan/found_file_list.h"
#include "base/filetime.h"

namespace {

// The fixed parts of a line go through a small buffer: a literal is copied
// whole, a number written in place.
template <size_t N>
char* Put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// `key` (with its comma and colon) and the number.
template <size_t N, class Number>
char* PutNumberField(char* at, const char (&key)[N], Number value) {
  at = Put(at, key);
  return std::to_chars(at, at + 24, value).ptr;
}

// `value` in decimal with zeros in front up to `width` digits (at most 5).
char* PutDigits(char* at, unsigned value, int width) {
  char digits[8];
  const std::to_chars_result done = std::to_chars(digits, digits + sizeof digits, value);
  for (int length = static_cast<int>(done.ptr - digits); length < width; ++length) *at++ = '0';
  for (const char* d = digits; d != done.ptr; ++d) *at++ = *d;
  return at;
}

// The FILETIME as a quoted ISO 8601 local time, or null.
char* PutTime(char* at, FILETIME local) {
  SYSTEMTIME st;
  if ((local.dwHighDateTime == 0 && local.dwLowDateTime == 0) || !FileTimeToSystemTime(local, st))
    return Put(at, "null");
  *at++ = '"';
  at = PutDigits(at, st.wYear, 4);
  *at++ = '-';
  at = PutDigits(at, st.wMonth, 2);
  *at++ = '-';
  at = PutDigits(at, st.wDay, 2);
  *at++ = 'T';
  at = PutDigits(at, st.wHour, 2);
  *at++ = ':';
  at = PutDigits(at, st.wMinute, 2);
  *at++ = ':';
  at = PutDigits(at, st.wSecond, 2);
  *at++ = '"';
  return at;
}

}  // namespace

JsonLines::JsonLines()
    : damaged_(JsonString(ConditionText(Condition::Damaged))),
      hopeless_(JsonString(ConditionText(Condition::Hopeless))),
      poor_(JsonString(ConditionText(Condition::Poor))),
      good_(JsonString(ConditionText(Condition::Good))),
      excellent_(JsonString(ConditionText(Condition::Excellent))),
      directory_(JsonString(ConditionText(Condition::Directory))) {}

const std::string& JsonLines::ConditionJson(Condition condition) const {
  switch (condition) {
    case Condition::Damaged: return damaged_;
    case Condition::Hopeless: return hopeless_;
    case Condition::Poor: return poor_;
    case Condition::Good: return good_;
    case Condition::Excellent: return excellent_;
    case Condition::Directory: break;
  }
  return directory_;
}

std::string_view JsonLines::Line(const FoundFileList& list, size_t i) {
  line_.clear();
  line_ += R"({"name":)";
  AppendJsonString(line_, list.fileNameArray[i]);
  line_ += R"(,"directory":)";
  AppendJsonString(line_, list.fileDirArray[i]);

  // The fixed parts: keys, numbers of at most 20 characters, a time of 21.
  char fixed[256];
  char* at = PutNumberField(fixed, R"(,"size":)", list.fileSizeArray[i]);
  at = Put(at, R"(,"modified":)");
  at = PutTime(at, FILETIME{list.fileTimeLowArray[i], list.fileTimeHighArray[i]});
  at = Put(at, R"(,"condition":)");
  line_.append(fixed, at);
  line_ += ConditionJson(list.conditionArray[i]);

  at = PutNumberField(fixed, R"(,"mft":)", list.mftNumArray[i]);
  at = PutNumberField(at, R"(,"mftCluster":)", list.mftClusterArray[i]);
  at = PutNumberField(at, R"(,"firstCluster":)", list.firstClusterArray[i]);
  at = PutNumberField(at, R"(,"attributes":)", list.fileAttrArray[i]);
  at = PutNumberField(at, R"(,"width":)", list.pictureWidthArray[i]);
  at = PutNumberField(at, R"(,"height":)", list.pictureHeightArray[i]);
  // What a picture says of itself, where it says it: when it was taken and
  // the camera.
  const uint64_t taken = list.pictureTakenArray[i];
  if (taken != 0) {
    at = Put(at, R"(,"taken":)");
    at = PutTime(at, U64ToFileTime(taken));
  }
  line_.append(fixed, at);
  if (!list.cameraArray[i].empty()) {
    line_ += R"(,"camera":)";
    AppendJsonString(line_, list.cameraArray[i]);
  }
  line_ += "}\n";
  return line_;
}
