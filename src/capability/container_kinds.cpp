// The three container kinds that are carried whole: the host reads their
// containers through the lent handle. They accept a record of any kind and
// report their own.
#include "Korvane.h"

CTW_Array_Capability::CTW_Array_Capability(TW_CAPABILITY& cap) : CTW_Capability(cap) {}

TW_UINT16 CTW_Array_Capability::GetType() { return TWON_ARRAY; }

CTW_Enum_Capability::CTW_Enum_Capability(TW_CAPABILITY& cap) : CTW_Capability(cap) {}

TW_UINT16 CTW_Enum_Capability::GetType() { return TWON_ENUMERATION; }

CTW_Range_Capability::CTW_Range_Capability(TW_CAPABILITY& cap) : CTW_Capability(cap) {}

TW_UINT16 CTW_Range_Capability::GetType() { return TWON_RANGE; }
