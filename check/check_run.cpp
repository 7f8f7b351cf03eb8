// The pure decisions of the check run.
