#include "recover/recovery_outcome.h"

const char* NotRecoveredText(NotRecoveredReason reason) {
  switch (reason) {
    case NotRecoveredReason::Hopeless: return "rated Hopeless, not tried";
    case NotRecoveredReason::NothingLocatesData: return "nothing locates its data";
    case NotRecoveredReason::NoLength: return "no length was found for the picture; nothing was written";
    case NotRecoveredReason::DriveNotLoaded: return "its drive could not be loaded";
    case NotRecoveredReason::NoDestination: return "no destination was chosen";
    case NotRecoveredReason::DestinationOnScannedVolume: return "destination is on the scanned volume";
    case NotRecoveredReason::Failed: return "the recovery failed";
    case NotRecoveredReason::Stopped: return "the recovery was stopped";
  }
  return "not recovered";
}
