// The report document.
