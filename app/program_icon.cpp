/*
 * Decodes the PNG bytes compiled into the program into a bitmap or an icon; a failed decode gives
 * an empty object that IsOk() rejects.
 */
#include "app/program_icon.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include "icon_png.h"  // generated from resources/icon.png at configure time

wxBitmap ProgramIconBitmap() {
  wxMemoryInputStream stream(k_icon_png, sizeof k_icon_png);
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxBitmap();
  return wxBitmap(image);
}

wxIcon ProgramIcon() {
  wxIcon icon;
  const wxBitmap bitmap = ProgramIconBitmap();
  if (bitmap.IsOk()) icon.CopyFromBitmap(bitmap);
  return icon;
}
