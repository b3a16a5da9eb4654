// FILETIMEs as ISO 8601 text, the form the JSON list and the recovery
// manifest write them in: "2024-03-07T09:05:00" for a local time (no zone
// known, whole seconds as the list shows them), "2024-03-07T09:05:00Z" for
// UTC, which keeps a fraction of a second as ".fffffff" (100 ns units) when
// there is one, so that the time reads back exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/filetime.h"

// The time as text (`utc`: the UTC form); nothing for 0 (no time) or one past the calendar's range.
std::optional<std::string> IsoTimeText(FILETIME time, bool utc);

// The time of IsoTimeText's form, a fraction allowed in either: `utc` tells
// whether it must end in 'Z'.
// Nothing for any other text (a date or time field out of range, trailing
// bytes, a missing or unexpected 'Z').
std::optional<FILETIME> ParseIsoTime(std::string_view text, bool utc);
