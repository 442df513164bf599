// The fiscal code conversions: every coded enumeration of the fiscal layouts
// with its value-to-code (XxxToCode) and code-to-value (CodeToXxx) functions,
// the field kinds of the XML writer and reader, and the event-code registry.
#pragma once

#include "foundation/ConversionTable.h"
#include "foundation/EventCodes.h"
#include "foundation/FieldKinds.h"
#include "foundation/FiscalCodes.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/PaymentCodes.h"
