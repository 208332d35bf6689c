/*
 * Returns false at once, leaving the system formats untouched.
 */
#include "RegionalFormats.h"

namespace Platform {

bool FixRegionalFormats()
{
    return false;
}

} // namespace Platform
