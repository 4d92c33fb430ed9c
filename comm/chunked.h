#pragma once

#include <string>

// Removes the chunked transfer coding from one HTTP message (request or
// answer). The header block, up to and including its CR LF CR LF, is kept
// unchanged; the data bytes of all chunks follow it. A message whose header
// block does not contain "chunked" (any letter case, anywhere in it), or that
// has no CR LF CR LF at all, is returned unchanged.
//
// Lenient on purpose: it never fails. A size line that is not plain hex
// digits (a chunk extension, a blank) ends the body there; a chunk longer
// than what is left gives what is left. Trailers and anything after the last
// chunk are dropped.
std::string DecodeChunked(const std::string &Data);
