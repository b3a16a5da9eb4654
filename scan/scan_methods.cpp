#include "scan/scan_methods.h"

bool ScanMethodAvailable(int method) {
  switch (method) {
    case 0: return true;   // deleted-file scan
    case 1: return false;  // cluster scan: not built yet
    case 2: return false;  // picture rescue: not built yet
  }
  return false;
}
