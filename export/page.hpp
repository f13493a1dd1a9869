// The whole page of a movie, in reading order: the heading, then the transcript.
//
// A movie that can be read again (a regular file) is read twice: first for its length and
// its chapter list, which the spool keeps, then for the transcript, so that the heading is
// whole and comes first. Should the spool fail (no temporary file can be made or written),
// the movie is read once more for the list instead. A pipe is read once: its heading gives
// the name and a link to the end, where the length, the size and the chapter list follow the
// transcript; a list that could not be kept leaves the page saying it is incomplete, and
// the spool failed.
#pragma once

#include <string_view>

#include "export/movie.hpp"
#include "export/output.hpp"
#include "export/spool.hpp"
#include "reading/charset.hpp"
#include "reading/pieces.hpp"

namespace exporter {

// `charset`: the movie's decided set (none: the default rule). `lost`: set when the page,
// read once, lacks its chapter list (the spool tells why).
Outcome write_page(reading::Pieces& pieces, reading::Charset* charset, Output& out,
                   std::string_view title, Spool& spool, bool& lost);

}  // namespace exporter
