/*
 * Splits boxes by button type: OK-only notices are stored and answered at once, others forwarded.
 */
#include "ui/collected_messages.h"

// UI() must be read before installing: afterwards it returns this object, and forwarding would
// recurse without end.
CollectedMessages::CollectedMessages() : next_(UI()) { previous_ = SetUserInterface(this); }

CollectedMessages::~CollectedMessages() { SetUserInterface(previous_); }

int CollectedMessages::MessageBox(MessageId id, const std::string& text, const std::string& caption, unsigned style) {
  if ((style & MB_TYPEMASK) != MB_OK) return next_.MessageBox(id, text, caption, style);
  texts_.push_back(text);
  return IDOK;
}
