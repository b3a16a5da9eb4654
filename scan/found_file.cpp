/*
 * Turns a condition into display text, its enumerator value serving directly as the string number.
 */
#include "scan/found_file.h"

std::string ConditionText(Condition condition) {
  const unsigned id = static_cast<unsigned>(condition);
  switch (condition) {
    case Condition::Damaged: return LoadStringOr(id, "Damaged");
    case Condition::Hopeless: return LoadStringOr(id, "Hopeless");
    case Condition::Poor: return LoadStringOr(id, "Poor");
    case Condition::Good: return LoadStringOr(id, "Good");
    case Condition::Excellent: return LoadStringOr(id, "Excellent");
    case Condition::Directory: return LoadStringOr(id, "Directory");
  }
  // Only a value that is no enumerator gets here.
  return LoadString(id);
}
