// Value texts a user types for a SetRequest, and the names of the error
// statuses an agent answers with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A number as a user types it: an optional "-" and one or more decimal
// digits, nothing else (no "+", no blanks). False for anything else and for
// a magnitude above 2^64 - 1.
bool ReadSnmpNumber(std::string_view text, bool &negative, uint64_t &magnitude);

// The value of a binding of type Tag for the text a user typed, or nullopt
// when the text is no value of that type:
// - INTEGER, ENUM: a signed 32-bit number;
// - COUNTER, GAUGE, TIMETICKS: -2147483648 to 4294967295 (negative numbers
//   stand for their 32 bits, as the encoder reads them);
// - COUNTER64: 0 to 2^64 - 1; BOOL: 0 or 1;
// - IPADDR: four decimal parts 0 to 255 joined by ".";
// - OBJID: two or more decimal arcs of 0 to 4294967295 joined by ".", the
//   first 0, 1 or 2, the second below 40 unless the first is 2 (otherwise
//   the first two arcs would be sent as other ones);
// - any other type: every text.
// The encoder turns the texts of INTEGER, COUNTER, GAUGE, TIMETICKS, IPADDR
// and OBJID into their content itself, so those come back unchanged; it sends
// the value of ENUM, BOOL and COUNTER64 as it stands, so those come back as
// their BER content bytes.
std::optional<std::string> SetValueForType(std::string_view text, int32_t Tag);

// The RFC 3416 name of an error-status ("notWritable" for 17); nullptr for a
// number that has none.
const char *ErrorStatusName(int32_t status);
