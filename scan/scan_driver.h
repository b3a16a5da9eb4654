// The scan driver: one complete scan of the chosen drive, or of every fixed or
// removable drive with an NTFS, FAT32 or FAT file system. It empties the
// found-file list, loads each volume, runs the scan that fits the volume and
// the scan method, frees the volume, and turns a failure inside a scan into a
// message (strings 170 to 173) that stops that scan without ending the program.
#pragma once

#include <string>

class COrvaneDoc;
class ListObserver;
class VolumeSession;
struct VCB;

// Runs one complete scan for `doc` (drive, scan method, pattern), telling
// `view` about the list; doc.operation.lastScanOutcome says how it ended. Ends with the
// two tones, also after a failure or a cancel.
void ScanDrives(COrvaneDoc& doc, ListObserver* view);

// Loads the volume of `rootPath` ("D:\") into doc.operation.loadedVolume and runs the
// scan that fits it; exceptions leave it to the caller. Frees the volume when
// it returns. False when the volume could not be loaded.
bool ScanVolume(COrvaneDoc& doc, ListObserver* view, const std::string& rootPath);

// Loads the volume of `rootPath` into doc.operation.loadedVolume as the scan
// method reads it: the picture rescue of a drive with no file system of ours
// reads the whole drive in sectors (LoadWholeSource), everything else loads
// its file system (LoadVolume). Recovery loads it again the same way.
VolumeSession* LoadVolumeToScan(COrvaneDoc& doc, const std::string& rootPath, int* error = nullptr);

// Lets the user interface handle what is waiting; true (and doc.operation.scanCancelled
// set) when the user asked to quit.
bool PumpMessages(COrvaneDoc& doc);

