/*
 * Answers true for the three listed methods and false for other values.
 */
#include "scan/scan_methods.h"


bool ScanMethodAvailable(ScanMethod method) {
  switch (method) {
    case ScanMethod::DeletedFiles: return true;
    case ScanMethod::ClusterScan: return true;
    case ScanMethod::PictureRescue: return true;
  }
  return false;
}
