// The scan driver: one complete scan of the chosen drive, or of every fixed or
// removable drive with an NTFS, FAT32 or FAT file system. It empties the
// found-file list, loads each volume, runs the scan that fits the volume and
// the scan method, frees the volume, and turns a failure inside a scan into a
// message (strings 170 to 173) that stops that scan without ending the program.
#pragma once

#include <string>

class COrvaneDoc;
class ListObserver;

// Runs one complete scan for `doc` (drive, scan method, pattern), telling
// `view` about the list. Ends with the two tones, also after a failure or a cancel.
void ScanDrives(COrvaneDoc& doc, ListObserver* view);

// Loads the volume of `rootPath` ("D:\") and runs the scan that fits it;
// exceptions leave it to the caller. Frees the volume when it returns.
void ScanVolume(COrvaneDoc& doc, ListObserver* view, const std::string& rootPath);

// How the last ScanDrives ended: Failed when a one-drive scan stopped with one of
// the messages 170 to 173 or its volume could not be loaded; Cancelled when the
// user stopped it (or quit); Completed otherwise.
enum class ScanOutcome { Completed, Cancelled, Failed };
ScanOutcome LastScanOutcome();

// Lets the user interface handle what is waiting; true (and scanCancelled set)
// when the user asked to quit.
bool PumpMessages();

// The cluster scan and the picture rescue (scan methods 1 and 2) are entered
// through one routine, installed by the part of the program that provides them.
using ClusterScanRoutine = void (*)(COrvaneDoc& doc, ListObserver* view);
void SetClusterScanRoutine(ClusterScanRoutine routine);
bool ClusterScanAvailable();

// The FAT size the wait dialog names for the loaded FAT volume: 32 when the
// boot sector has no 16-bit FAT size, else 12 or 16 by the cluster count.
int FatSizeOfVolume();
