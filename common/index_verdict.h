#pragma once

// What the search service says about one site.
enum TIndexVerdict {
    ivOnePage,      // the result line is the one-page phrase
    ivNothingFound, // the result line is the nothing-found phrase
    ivOther,        // anything else, the empty result line included
};
