/*
 * Streams both status types as the integers that Value takes out of them.
 */
#include "common/base/status.h"

#include <ostream>

namespace vardel {

std::ostream& operator<<(std::ostream& out, Win32Error e) { return out << Value(e); }
std::ostream& operator<<(std::ostream& out, FoldedStatus s) { return out << Value(s); }

}  // namespace vardel
