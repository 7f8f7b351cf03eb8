// The report: the HTML document built in the report box and rewritten after
// every site, and the view that shows it.
#pragma once
