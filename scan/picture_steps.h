// The picture steps of the add routine: every entry the picture rescue adds,
// whichever scan found it (a picture start in a cluster, an MFT record, a
// directory entry), is analysed before it joins the list: its length when
// the scan gave none, its width and height, the time recorded in it when the
// scan gave none, a Photoshop document's own name for "?.psd", and in the
// thumbnail style its thumbnail.
#pragma once

#include <memory>

class COrvaneDoc;
class ListObserver;
class PictureAnalyzer;
struct PictureStepFacts;

// Runs the picture steps on `facts` with doc's analyzer (created on first
// use) on doc's loaded volume (from facts.walkBatch where the picture starts
// inside it), and doc.thumbnails when facts.listStyle is 0.
// A picture that fails analysis or decoding keeps its entry as "Damaged"
// ("Hopeless" when no length is known); running out of memory also shows
// "std::bad_alloc" (or "GetThumbnail std::bad_alloc"). A consistency check's
// Abort, a fault turned into an exception and a fatal volume error leave to
// the scan driver. The analyzer's buffer that cannot be had at all leaves as
// OutOfMemory.
void RunPictureSteps(COrvaneDoc& doc, ListObserver* listControl, PictureStepFacts& facts);
