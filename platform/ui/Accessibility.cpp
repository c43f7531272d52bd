/*
 * Keeps one process-wide flag, off at start and without a lock, behind static accessors.
 */
#include "platform/ui/Accessibility.h"

namespace {

bool darkerSystemColors = false;

}  // namespace

bool Accessibility::darkerSystemColorsEnabled() { return darkerSystemColors; }

void Accessibility::setDarkerSystemColorsEnabled(bool enabled) { darkerSystemColors = enabled; }
