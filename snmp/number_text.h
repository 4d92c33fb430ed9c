// Number texts of SNMP values: decimal integers in the ranges of the value
// types, OID arcs, and IPv4 address texts. None of them throws; a text that
// does not read gives 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Number texts. Accepted form: an optional sign ("+" or "-") and one or more
// decimal digits, nothing else. Anything else gives 0.
int32_t TextToInt32(std::string_view text);  // signed 32-bit range, else 0
uint32_t TextToArc(std::string_view text);   // 0..4294967295, no sign, else 0
// Counter32, Gauge32 and TimeTicks value texts: a signed 32-bit number taken
// as its 32 bits ("-1" gives 0xFFFFFFFF), or an unsigned one up to
// 4294967295; anything else gives 0.
uint32_t TextToUInt32Value(std::string_view text);

// Four bytes of an IPv4 address text: the first four parts between ".", each
// without the blanks around it, each giving the low 8 bits of its number;
// missing or non-numeric parts count as 0.
std::string IPTextToBytes(std::string_view text);
