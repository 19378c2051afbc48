// The object model's error classes; the FCO package registers their texts.
#pragma once

#include "core/error.h"

KV_DECLARE_ERROR(eFCODataSourceIter, eError)
KV_DECLARE_ERROR(eFCODataSourceIterDupeFCO, eFCODataSourceIter)
