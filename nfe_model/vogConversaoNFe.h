// The NF-e code conversions: the coded enumerations of the NF-e and NFC-e
// layouts, the web-service layouts, schema kinds and NF-e event codes, and the
// printed captions of vehicle, weapon and freight codes.
#pragma once

#include "nfe_model/NFeCaptions.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/NFeServiceLayouts.h"
