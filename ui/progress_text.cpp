/*
 * Builds the progress line from one snapshot of facts, keeping no state between calls.
 * ProgressText takes the estimate from SecondsLeft, formats both times with DurationText, and
 * appends byte and file counts.
 */
#include "ui/progress_text.h"

#include <cmath>
#include <cstdio>

#include "ui/human_size.h"

std::string DurationText(double seconds) {
  // Estimates early in a slow walk can be absurd: they stop at 999 hours.
  constexpr double kLongest = 999.0 * 3600 + 59 * 60 + 59;
  // The negated test sends NaN to 0 along with zero and negatives. Capping comes before lround,
  // whose result must fit a long.
  const long total = !(seconds > 0) ? 0 : seconds >= kLongest ? static_cast<long>(kLongest) : std::lround(seconds);
  const long hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
  char text[48];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, secs);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", minutes, secs);
  return text;
}

double SecondsLeft(const ProgressFacts& facts) {
  // Written negated so that a NaN fraction also gives no estimate.
  if (!(facts.fraction >= 0.01) || facts.elapsedSeconds < 2) return -1;
  if (facts.fraction >= 1) return 0;
  // Assumes a steady rate: 60 s spent at 0.25 gives 60 * 0.75 / 0.25 = 180 s left.
  return facts.elapsedSeconds * (1 - facts.fraction) / facts.fraction;
}

std::string ProgressText(const ProgressFacts& facts) {
  std::string text = DurationText(facts.elapsedSeconds) + " spent";
  const double left = SecondsLeft(facts);
  if (left >= 0) text += ", about " + DurationText(left) + " left";
  if (facts.bytesTotal > 0) {
    text += "; " + HumanSizeText(facts.bytesDone) + " of " + HumanSizeText(facts.bytesTotal) + " read";
    // No rate in the first second, which also keeps a zero time out of the division.
    if (facts.elapsedSeconds >= 1)
      text += " at " + HumanSizeText(static_cast<uint64_t>(facts.bytesDone / facts.elapsedSeconds)) + "/s";
  }
  text += "; " + GroupedCount(facts.filesFound) + (facts.filesFound == 1 ? " file found" : " files found");
  std::string kinds;
  for (const auto& [kind, count] : facts.kinds) {
    if (count == 0) continue;
    kinds += (kinds.empty() ? "" : ", ") + GroupedCount(count) + " " + kind;
  }
  if (!kinds.empty()) text += " (" + kinds + ")";
  return text;
}
