/*
 * Builds a camera's name by tidying both texts first, so that the first-word split and the prefix
 * comparison meet no leading or doubled spaces.
 */
#include "picture/camera_name.h"

#include "base/utf8_chars.h"

namespace {

// The words of `text` joined by single spaces.
std::string Tidy(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) {
      // A gap is only noted here and written before the next kept character, so one at either end
      // vanishes.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string CameraName(std::string_view make, std::string_view model) {
  const std::string maker = Tidy(make);
  const std::string name = Tidy(model);
  const std::string firstWord = maker.substr(0, maker.find(' '));
  if (firstWord.empty()) return name;
  if (name.empty()) return firstWord;
  if (name.size() >= firstWord.size() && EqualsIgnoringAsciiCase(name.substr(0, firstWord.size()), firstWord))
    return name;
  return firstWord + " " + name;
}
